// kalvoexporter: converts one record file into one AVI file.
#include "converter/ConverterApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CConverterApp theApp;
    theApp.InitInstance(app);
    return 0;
}
