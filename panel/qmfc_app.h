#pragma once

// The Qt application of a host that is not itself a Qt program: the panel makes the process's
// QApplication when the host has none, and deletes it again when its last page goes. User-interface
// thread only.
class QMfcApp {
  public:
    // Creates the process's QApplication when none exists; true when it did. `instance` is the host's
    // module handle, which the application does not need here.
    static bool pluginInstance(void* instance);
    // Deletes the process's QApplication.
    static void unplugInstance();
};
