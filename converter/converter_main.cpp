// kalvoexporter: converts one record file into one AVI file.
#include "converter/ConverterApp.h"
#include "platform/diagnostics.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    diagnostics::RouteCodecLog();
    CConverterApp theApp;
    theApp.InitInstance(app);
    return 0;
}
