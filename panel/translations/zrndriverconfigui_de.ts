<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>DriversConfig</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Select to prevent the interface options from being changed by a user.</source>
        <translation>Wählen Sie dies, damit Benutzer die Optionen der Oberfläche nicht ändern können.</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Einstellungen sperren</translation>
    </message>
    <message>
        <source>Default preset:</source>
        <translation>Standardvorgabe:</translation>
    </message>
    <message>
        <source>Select a default preset for the TWAIN interface.</source>
        <translation>Wählen Sie eine Standardvorgabe für die TWAIN-Oberfläche.</translation>
    </message>
    <message>
        <source>TWAIN driver</source>
        <translation>TWAIN-Treiber</translation>
    </message>
    <message>
        <source>Scanning and transfer starts when the scanner detects media.</source>
        <translation>Scan und Übertragung beginnen, sobald der Scanner ein Blatt erkennt.</translation>
    </message>
    <message>
        <source>Auto transfer</source>
        <translation>Automatisch übertragen</translation>
    </message>
    <message>
        <source>The interface closes automatically when scanning is complete.</source>
        <translation>Die Oberfläche schließt sich automatisch, wenn der Scan beendet ist.</translation>
    </message>
    <message>
        <source>Auto close on transfer</source>
        <translation>Nach der Übertragung automatisch schließen</translation>
    </message>
    <message>
        <source>For use with applications that do not normally support UI-less mode.</source>
        <translation>Für Anwendungen, die den Betrieb ohne Oberfläche sonst nicht unterstützen.</translation>
    </message>
    <message>
        <source>Force UI-less</source>
        <translation>Ohne Oberfläche erzwingen</translation>
    </message>
    <message>
        <source>The default preset will override any changes made by the calling application.</source>
        <translation>Die Standardvorgabe ersetzt alle Änderungen der aufrufenden Anwendung.</translation>
    </message>
    <message>
        <source>Preset overrides capabilities</source>
        <translation>Vorgabe hat Vorrang vor Fähigkeiten</translation>
    </message>
    <message>
        <source>Prevents the driver from opening if the scanner is not connected.</source>
        <translation>Verhindert, dass sich der Treiber öffnet, wenn der Scanner nicht angeschlossen ist.</translation>
    </message>
    <message>
        <source>Fail open if scanner not present</source>
        <translation>Öffnen ohne Scanner ablehnen</translation>
    </message>
    <message>
        <source>Allows the user to specify the type of compression used.</source>
        <translation>Erlaubt dem Benutzer, die Art der Komprimierung festzulegen.</translation>
    </message>
    <message>
        <source>Enable user compression</source>
        <translation>Benutzerkomprimierung zulassen</translation>
    </message>
    <message>
        <source>Compression settings will be saved and loaded from presets and last used settings.</source>
        <translation>Die Komprimierungseinstellungen werden in Vorgaben und den zuletzt verwendeten Einstellungen gespeichert und daraus geladen.</translation>
    </message>
    <message>
        <source>Remember compression</source>
        <translation>Komprimierung merken</translation>
    </message>
    <message>
        <source>Return default value if there is a TWCC_CAPSEQERROR error</source>
        <translation>Bei einem TWCC_CAPSEQERROR-Fehler den Standardwert liefern</translation>
    </message>
    <message>
        <source>Suppress TWCC_CAPSEQERROR</source>
        <translation>TWCC_CAPSEQERROR unterdrücken</translation>
    </message>
    <message>
        <source>Always show the TWAIN interface in front of all other open windows. </source>
        <translation>Die TWAIN-Oberfläche immer vor allen anderen geöffneten Fenstern zeigen. </translation>
    </message>
    <message>
        <source>Make TWAIN topmost UI</source>
        <translation>TWAIN-Oberfläche immer im Vordergrund</translation>
    </message>
    <message>
        <source>WIA driver</source>
        <translation>WIA-Treiber</translation>
    </message>
    <message>
        <source>Use the Microsoft WIA interface instead of the scanner's custom interface.</source>
        <translation>Die WIA-Oberfläche von Microsoft statt der eigenen Oberfläche des Scanners verwenden.</translation>
    </message>
    <message>
        <source>Use default WIA UI</source>
        <translation>Standard-WIA-Oberfläche verwenden</translation>
    </message>
    <message>
        <source>Select to display the scanner's custom interface in WIA 1.0 applications.</source>
        <translation>Wählen Sie dies, um die eigene Oberfläche des Scanners in WIA-1.0-Anwendungen zu zeigen.</translation>
    </message>
    <message>
        <source>Emulate WIA 1.0</source>
        <translation>WIA 1.0 nachbilden</translation>
    </message>
</context>
<context>
    <name>CRJScannerQTModuleBase</name>
    <message>
        <source>Attention!</source>
        <translation>Achtung!</translation>
    </message>
    <message>
        <source>This will change WIA driver behaviour. Do you want to continue?</source>
        <translation>Dies ändert das Verhalten des WIA-Treibers. Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Standardeinstellungen</translation>
    </message>
    <message>
        <source>Last used settings</source>
        <translation>Zuletzt verwendete Einstellungen</translation>
    </message>
    <message>
        <source>Power cycle the scanner and click OK.</source>
        <translation>Schalten Sie den Scanner aus und wieder ein und klicken Sie auf OK.</translation>
    </message>
</context>
</TS>
