// The application: reads the provisioning, runs the portal window as the main window, and ends
// when it closes.
#pragma once

class CTesselApp {
public:
    // Returns the process exit code: 0 after the portal window closed, 2 without a valid vorn.ini.
    int InitInstance(int& argc, char** argv);
};
