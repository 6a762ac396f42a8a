// kalvoexporter: converts one record file into one AVI file in its window; given arguments, converts
// the records they name without a window (and without a display).
#include "converter/ConverterApp.h"
#include "converter/exporter_cli.h"
#include "platform/diagnostics.h"

#include <QApplication>
#include <QCoreApplication>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc > 1) {
        const std::vector<std::string> args(argv + 1, argv + argc);
        QCoreApplication app(argc, argv);
        diagnostics::RouteCodecLog();
        return RunExporterCommandLine(args);
    }
    QApplication app(argc, argv);
    diagnostics::RouteCodecLog();
    CConverterApp theApp;
    theApp.InitInstance(app);
    return 0;
}
