#pragma once
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include "platform/com/dispatch.h"

class QObject;
class QWidget;

// The four interfaces through which the maker's Qt host drives a scanner module. The host declares them;
// the order of each interface's operations is the layout it calls through, so it never changes. The host
// finds each part of the module by qobject_cast with the interface's name or id.

// The advanced user interfaces a host may ask a scanner module for; this module offers none.
enum class AdvancedUIID : int { None = 0 };

class IQuvModuleBase {
  public:
    virtual ~IQuvModuleBase() = default;
    // The device's HAL_CLSID string; the module finds its device key from it.
    virtual void setGuid(QString& guid) = 0;
    // The scanner object the host holds; the module asks it for the HAL interface.
    virtual void setModule_Instance(plat::IDispatch* instance) = 0;
    virtual int getModuleType() = 0;
    virtual QStringList getSupportedModels() = 0;
    virtual const QString& getModelName() = 0;
    // A new pixmap the caller owns; a null pixmap (never a null pointer) for an image the module lacks.
    virtual QPixmap* getImage(uint id) const = 0;
    virtual bool isActive() = 0;
    // Refreshes the panels from the device.
    virtual void notifyChanged() = 0;
    virtual void moduleSettingsHaveChanged(QObject* module) = 0;
    virtual void invokeGlobalHelpTopic(QString& topic, QString& subtopic) = 0;
};

class IQuvModuleScanner {
  public:
    virtual ~IQuvModuleScanner() = default;
    virtual const QString& getDisplayName() = 0;
    virtual const QString& getStyleSheet() = 0;
    virtual const QString& getFontFileName() = 0;
    virtual QString filterText(QString text) = 0;
    virtual void acceptText(QString text) = 0;
    virtual QWidget* getAdvancedUI(AdvancedUIID id) const = 0;
    virtual QWidget* getAdvancedUI(AdvancedUIID id, QWidget* parent) const = 0;
};

class IQuvModuleDocPanel {
  public:
    virtual ~IQuvModuleDocPanel() = default;
    virtual QWidget* getDocPanelUI(uint index) const = 0;
    virtual const QString& getDocPanelTabName(uint index) const = 0;
};

class IQuvModuleCfgPanel {
  public:
    virtual ~IQuvModuleCfgPanel() = default;
    virtual QWidget* getCfgPanelUI(uint index) const = 0;
    virtual const QString& getCfgPanelTabName(uint index) const = 0;
};

Q_DECLARE_INTERFACE(IQuvModuleBase, "com.brantomel.QtPoC.IQuvModule/1.1")
Q_DECLARE_INTERFACE(IQuvModuleScanner, "com.brantomel.QtPoC.IQuvModuleScanner/1.3")
Q_DECLARE_INTERFACE(IQuvModuleDocPanel, "com.brantomel.QtPoC.IQuvModuleDocPanel/1.1")
Q_DECLARE_INTERFACE(IQuvModuleCfgPanel, "com.brantomel.QtPoC.IQuvModuleCfgPanel/1.1")
