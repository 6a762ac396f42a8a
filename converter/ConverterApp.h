// Start-up of the converter: program folder, skin, settings, then the dialog until it closes.
#pragma once

class QApplication;

class CConverterApp {
public:
    // Runs the dialog modally; returns false, so the program ends when the dialog closes.
    bool InitInstance(QApplication& app);
};
