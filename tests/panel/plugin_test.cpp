// KDXQJ.dll as a host sees it: loaded by path, found through its metadata, driven through the interfaces
// it answers by name and id.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <filesystem>
#include <memory>
#include "panel/hw_prop_page_exports.h"
#include "panel/quv_module_interfaces.h"

namespace {

using PluginInstance = QObject* (*)();

// Loads the built library from KDXQJ_PATH with QLibrary and resolves the Qt plugin entry point, so
// each test can create modules without a QPluginLoader.
class Plugin : public testing::Test {
  protected:
    void SetUp() override {
        library_.setFileName(QStringLiteral(KDXQJ_PATH));
        // The loader's error text is added to the failure message, so a failed load shows its
        // cause.
        ASSERT_TRUE(library_.load()) << library_.errorString().toStdString();
        // The entry point returns the module as a QObject*; the tests call instance_() to get or
        // create it.
        instance_ = reinterpret_cast<PluginInstance>(library_.resolve("qt_plugin_instance"));
        ASSERT_NE(instance_, nullptr);
    }

    QLibrary library_;
    PluginInstance instance_ = nullptr;
};

TEST_F(Plugin, LoadsByPathWithItsMetadata) {
    QPluginLoader loader(QStringLiteral(KDXQJ_PATH));
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value("IID").toString(), QStringLiteral("Telqa Orvandel_Qt5Interface"));
    EXPECT_EQ(meta.value("className").toString(), QStringLiteral("RJScannerQTModule"));
    ASSERT_TRUE(meta.value("MetaData").isObject());
    EXPECT_TRUE(meta.value("MetaData").toObject().isEmpty());
    // toBool(true) reads a missing "debug" field as true, so this passes only when the field
    // exists and is false.
    EXPECT_EQ(meta.value("debug").toBool(true), false);
    QObject* module = loader.instance();
    ASSERT_NE(module, nullptr) << loader.errorString().toStdString();
    // The loader and the fixture's entry point must hand out the same object, because only one
    // module lives at a time.
    EXPECT_EQ(module, instance_());
    // Deleting the module lets a later instance_() call create a fresh one.
    delete module;
}

// A host reads the metadata from the file before it loads it: a copy no process has loaded yet.
TEST(PluginFile, HoldsItsMetadataWhereAHostReadsItUnloaded) {
    // A fixed name in the temporary folder; overwrite_existing replaces a copy left behind by an
    // earlier run.
    const std::filesystem::path copy = std::filesystem::temp_directory_path() / "kdxqj-metadata-copy.dll";
    std::filesystem::copy_file(KDXQJ_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    QPluginLoader loader(QString::fromStdString(copy.string()));
    const QJsonObject meta = loader.metaData();
    // metaData() has already returned its values, so the copy can be removed before the checks.
    std::filesystem::remove(copy);
    EXPECT_EQ(meta.value("IID").toString(), QStringLiteral("Telqa Orvandel_Qt5Interface"));
    EXPECT_EQ(meta.value("className").toString(), QStringLiteral("RJScannerQTModule"));
    // Reading the metadata must not have loaded the library.
    EXPECT_FALSE(loader.isLoaded());
}

TEST_F(Plugin, AnswersEveryInterfaceByNameAndById) {
    std::unique_ptr<QObject> module(instance_());
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* name;
        const char* id;
        // The pointer as qobject_cast returns it, which can differ from module.get() for a
        // secondary base, so qt_metacast is compared with this value.
        void* part;
    };
    const Case cases[] = {
        {"IQuvModuleDocPanel", "com.brantomel.QtPoC.IQuvModuleDocPanel/1.1",
         qobject_cast<IQuvModuleDocPanel*>(module.get())},
        {"IQuvModuleCfgPanel", "com.brantomel.QtPoC.IQuvModuleCfgPanel/1.1",
         qobject_cast<IQuvModuleCfgPanel*>(module.get())},
        {"IQuvModuleBase", "com.brantomel.QtPoC.IQuvModule/1.1", qobject_cast<IQuvModuleBase*>(module.get())},
        {"IQuvModuleScanner", "com.brantomel.QtPoC.IQuvModuleScanner/1.3",
         qobject_cast<IQuvModuleScanner*>(module.get())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.part, nullptr);
        // Both the class name and the versioned interface id must lead to the same interface
        // pointer.
        EXPECT_EQ(module->qt_metacast(c.name), c.part);
        EXPECT_EQ(module->qt_metacast(c.id), c.part);
    }
    // The class and its base class name resolve to the object itself.
    EXPECT_EQ(module->qt_metacast("RJScannerQTModule"), module.get());
    EXPECT_EQ(module->qt_metacast("CRJScannerQTModuleBase"), module.get());
    // "IQuvModule" alone is not accepted; the base interface is found only through
    // "IQuvModuleBase" or its full id.
    EXPECT_EQ(module->qt_metacast("IQuvModule"), nullptr);
}

TEST_F(Plugin, GivesTheBrandAnswers) {
    std::unique_ptr<QObject> module(instance_());
    auto* base = qobject_cast<IQuvModuleBase*>(module.get());
    auto* scanner = qobject_cast<IQuvModuleScanner*>(module.get());
    auto* doc = qobject_cast<IQuvModuleDocPanel*>(module.get());
    auto* cfg = qobject_cast<IQuvModuleCfgPanel*>(module.get());
    ASSERT_TRUE(base && scanner && doc && cfg);
    EXPECT_EQ(base->getModuleType(), 1);
    EXPECT_EQ(base->getSupportedModels(), QStringList{QStringLiteral("KDX")});
    EXPECT_EQ(base->getModelName(), QStringLiteral("KDX"));
    EXPECT_TRUE(base->isActive());
    EXPECT_EQ(scanner->getDisplayName(), QString::fromUtf8("Telqa\u00AE Orvandel"));
    EXPECT_EQ(scanner->getStyleSheet(),
              QStringLiteral(
                  "{background-color: qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #E67600,stop:1 #E67600);"
                  "background-repeat: no-repeat;background-position: top left;}"));
    EXPECT_EQ(scanner->getFontFileName(), QStringLiteral("TelqaSans-Bold.ttf"));
    // The ampersand comes back unchanged.
    EXPECT_EQ(scanner->filterText(QStringLiteral("a&b")), QStringLiteral("a&b"));
    EXPECT_EQ(scanner->getAdvancedUI(AdvancedUIID::None), nullptr);
    EXPECT_EQ(scanner->getAdvancedUI(AdvancedUIID::None, nullptr), nullptr);
    EXPECT_EQ(doc->getDocPanelTabName(0), QStringLiteral("&KDX"));
    EXPECT_EQ(cfg->getCfgPanelTabName(0), QStringLiteral("&KDX"));
    // Only page index 0 exists on each panel; index 1 gives no widget.
    EXPECT_NE(cfg->getCfgPanelUI(0), nullptr);
    EXPECT_NE(doc->getDocPanelUI(0), nullptr);
    EXPECT_EQ(cfg->getCfgPanelUI(1), nullptr);
    EXPECT_EQ(doc->getDocPanelUI(1), nullptr);
}

TEST_F(Plugin, ImagesComeFromTheResourcesAndMissingOnesAreNullPixmaps) {
    std::unique_ptr<QObject> module(instance_());
    auto* base = qobject_cast<IQuvModuleBase*>(module.get());
    // Each call returns a new pixmap owned by the caller, never null. Ids 0 to 4 come from the
    // resources; 5 to 8 give null pixmaps.
    for (uint id = 0; id <= 8; ++id) {
        SCOPED_TRACE(id);
        std::unique_ptr<QPixmap> image(base->getImage(id));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->isNull(), id >= 5);
    }
    // Worked sizes: id 4 is 96 by 32, id 0 is 64 by 48.
    std::unique_ptr<QPixmap> logo(base->getImage(4)), model(base->getImage(0));
    EXPECT_EQ(logo->size(), QSize(96, 32));
    EXPECT_EQ(model->size(), QSize(64, 48));
}

TEST_F(Plugin, OneModuleLivesAtATimeAndANewOneFollowsItsDeletion) {
    // QPointer turns null when the module is deleted, so the test can see the deletion.
    QPointer<QObject> first = instance_();
    ASSERT_FALSE(first.isNull());
    // A second call while the first module lives returns the same object rather than a new one.
    EXPECT_EQ(instance_(), first.data());
    delete first.data();
    EXPECT_TRUE(first.isNull());
    // After the deletion the entry point creates a new module, and later calls return that one.
    std::unique_ptr<QObject> second(instance_());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(instance_(), second.get());
}

// A sheet host finds the five entry points by their plain names; inside a Qt program the panel uses the
// program's application and leaves it alone.
TEST_F(Plugin, ExportsThePropertySheetEntryPointsByPlainNames) {
    // All five names must resolve without decoration.
    for (const char* name :
         {"GetHWPPCount", "GetHWPPName", "CreateHWPropPage", "ApplyChanges", "DestroyHWPropPage"})
        EXPECT_NE(library_.resolve(name), nullptr) << name;
    auto count = reinterpret_cast<GetHWPPCountFunction>(library_.resolve("GetHWPPCount"));
    auto name = reinterpret_cast<GetHWPPNameFunction>(library_.resolve("GetHWPPName"));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(name, nullptr);
    // Three pages, of which index 2 is named here.
    EXPECT_EQ(count(), 3);
    QCoreApplication* app = QCoreApplication::instance();
    plat::BSTR text = nullptr;
    // The callee allocates the string and returns 1. The caller frees it with SysFreeString.
    ASSERT_EQ(name(2, &text), 1);
    EXPECT_EQ(plat::bstrView(text), u"Application settings");
    plat::SysFreeString(text);
    // The application instance made by the test environment is still the one in place.
    EXPECT_EQ(QCoreApplication::instance(), app);
}

}  // namespace
