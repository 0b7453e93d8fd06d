/*
 * Passes the command line on and returns InitInstance's result as exit code.
 */
#include "app/tessel_app.h"

int main(int argc, char** argv) {
    CTesselApp app;
    return app.InitInstance(argc, argv);
}
