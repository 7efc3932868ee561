/*
 * Builds the three version texts from the application's version string and the legal notice; only
 * the prefix and the command line's final line feed differ.
 */
#include "app/program_version.h"

#include "qdx/session/qdxapplication.h"

std::string AboutVersionText(TQDXApplication& app) { return "version " + app.GetAppVersion() + "\n" + kLegalNotice; }

std::string SplashVersionText(TQDXApplication& app) { return "ver. " + app.GetAppVersion() + "\n" + kLegalNotice; }

std::string CommandLineVersionText() {
    TQDXApplication app;
    return "vorn " + app.GetAppVersion() + "\n" + kLegalNotice + "\n";
}
