// The plug-in's two entry points. The metadata block is written here rather than by moc, because moc leaves
// out an empty "MetaData" object and the host reads one.
#include <QObject>
#include <QPointer>
#include <QtGlobal>

QObject* NewPluginModule();

namespace {

// The Qt 5 plug-in metadata: the marker, the format version, the Qt version that builds the plug-in, the
// requirements byte (0: a release build needing no special processor), then a CBOR map of
// IID, className and MetaData.
// In the section Qt reads from a plug-in file it has not loaded yet.
__attribute__((section(".qtmetadata"), used)) constexpr unsigned char kMetaData[] = {
    'Q',
    'T',
    'M',
    'E',
    'T',
    'A',
    'D',
    'A',
    'T',
    'A',
    ' ',
    '!',
    0,
    QT_VERSION_MAJOR,
    QT_VERSION_MINOR,
    0,
    0xbf,  // map of unknown length
    0x02,
    0x78,
    27,
    'T',
    'e',
    'l',
    'q',
    'a',
    ' ',
    'O',
    'r',
    'v',
    'a',
    'n',
    'd',
    'e',
    'l',
    '_',
    'Q',
    't',
    '5',
    'I',
    'n',
    't',
    'e',
    'r',
    'f',
    'a',
    'c',
    'e',  // IID
    0x03,
    0x60 + 17,
    'R',
    'J',
    'S',
    'c',
    'a',
    'n',
    'n',
    'e',
    'r',
    'Q',
    'T',
    'M',
    'o',
    'd',
    'u',
    'l',
    'e',  // className
    0x04,
    0xa0,  // MetaData: {}
    0xff,
};

}  // namespace

extern "C" Q_DECL_EXPORT const char* qt_plugin_query_metadata() {
    return reinterpret_cast<const char*>(kMetaData);
}

// One module at a time: held weakly, so a module the host deleted is made anew on the next call.
extern "C" Q_DECL_EXPORT QObject* qt_plugin_instance() {
    static QPointer<QObject> module;
    if (!module) module = NewPluginModule();
    return module;
}
