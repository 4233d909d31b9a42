#include "panel/qmfc_app.h"

#include <QApplication>

namespace {
// QApplication keeps references to its arguments for its whole life.
int g_argc = 1;
char g_name[] = "KDXQJ";
char* g_argv[] = {g_name, nullptr};
}  // namespace

bool QMfcApp::pluginInstance(void* /*instance*/) {
    if (QCoreApplication::instance()) return false;
    new QApplication(g_argc, g_argv);
    return true;
}

void QMfcApp::unplugInstance() {
    delete QCoreApplication::instance();
}
