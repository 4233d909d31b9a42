<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>DriversConfig</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Generale</translation>
    </message>
    <message>
        <source>Select to prevent the interface options from being changed by a user.</source>
        <translation>Selezionare per impedire che un utente modifichi le opzioni dell'interfaccia.</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Blocca impostazioni</translation>
    </message>
    <message>
        <source>Default preset:</source>
        <translation>Preimpostazione predefinita:</translation>
    </message>
    <message>
        <source>Select a default preset for the TWAIN interface.</source>
        <translation>Selezionare una preimpostazione predefinita per l'interfaccia TWAIN.</translation>
    </message>
    <message>
        <source>TWAIN driver</source>
        <translation>Driver TWAIN</translation>
    </message>
    <message>
        <source>Scanning and transfer starts when the scanner detects media.</source>
        <translation>La scansione e il trasferimento iniziano quando lo scanner rileva un documento.</translation>
    </message>
    <message>
        <source>Auto transfer</source>
        <translation>Trasferimento automatico</translation>
    </message>
    <message>
        <source>The interface closes automatically when scanning is complete.</source>
        <translation>L'interfaccia si chiude automaticamente al termine della scansione.</translation>
    </message>
    <message>
        <source>Auto close on transfer</source>
        <translation>Chiudi dopo il trasferimento</translation>
    </message>
    <message>
        <source>For use with applications that do not normally support UI-less mode.</source>
        <translation>Per le applicazioni che normalmente non supportano la modalità senza interfaccia.</translation>
    </message>
    <message>
        <source>Force UI-less</source>
        <translation>Forza modalità senza interfaccia</translation>
    </message>
    <message>
        <source>The default preset will override any changes made by the calling application.</source>
        <translation>La preimpostazione predefinita sostituisce ogni modifica fatta dall'applicazione chiamante.</translation>
    </message>
    <message>
        <source>Preset overrides capabilities</source>
        <translation>La preimpostazione prevale sulle capacità</translation>
    </message>
    <message>
        <source>Prevents the driver from opening if the scanner is not connected.</source>
        <translation>Impedisce l'apertura del driver se lo scanner non è collegato.</translation>
    </message>
    <message>
        <source>Fail open if scanner not present</source>
        <translation>Non aprire senza scanner</translation>
    </message>
    <message>
        <source>Allows the user to specify the type of compression used.</source>
        <translation>Consente all'utente di indicare il tipo di compressione usato.</translation>
    </message>
    <message>
        <source>Enable user compression</source>
        <translation>Abilita compressione utente</translation>
    </message>
    <message>
        <source>Compression settings will be saved and loaded from presets and last used settings.</source>
        <translation>Le impostazioni di compressione verranno salvate nelle preimpostazioni e nelle ultime impostazioni usate, e caricate da esse.</translation>
    </message>
    <message>
        <source>Remember compression</source>
        <translation>Memorizza compressione</translation>
    </message>
    <message>
        <source>Return default value if there is a TWCC_CAPSEQERROR error</source>
        <translation>Restituisci il valore predefinito in caso di errore TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Suppress TWCC_CAPSEQERROR</source>
        <translation>Sopprimi TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Always show the TWAIN interface in front of all other open windows. </source>
        <translation>Mostra sempre l'interfaccia TWAIN davanti a tutte le altre finestre aperte. </translation>
    </message>
    <message>
        <source>Make TWAIN topmost UI</source>
        <translation>Interfaccia TWAIN sempre in primo piano</translation>
    </message>
    <message>
        <source>WIA driver</source>
        <translation>Driver WIA</translation>
    </message>
    <message>
        <source>Use the Microsoft WIA interface instead of the scanner's custom interface.</source>
        <translation>Usa l'interfaccia WIA di Microsoft invece dell'interfaccia propria dello scanner.</translation>
    </message>
    <message>
        <source>Use default WIA UI</source>
        <translation>Usa interfaccia WIA standard</translation>
    </message>
    <message>
        <source>Select to display the scanner's custom interface in WIA 1.0 applications.</source>
        <translation>Selezionare per mostrare l'interfaccia propria dello scanner nelle applicazioni WIA 1.0.</translation>
    </message>
    <message>
        <source>Emulate WIA 1.0</source>
        <translation>Emula WIA 1.0</translation>
    </message>
</context>
<context>
    <name>CRJScannerQTModuleBase</name>
    <message>
        <source>Attention!</source>
        <translation>Attenzione!</translation>
    </message>
    <message>
        <source>This will change WIA driver behaviour. Do you want to continue?</source>
        <translation>Il comportamento del driver WIA cambierà. Continuare?</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Impostazioni predefinite</translation>
    </message>
    <message>
        <source>Last used settings</source>
        <translation>Ultime impostazioni usate</translation>
    </message>
    <message>
        <source>Power cycle the scanner and click OK.</source>
        <translation>Spegnere e riaccendere lo scanner, quindi fare clic su OK.</translation>
    </message>
</context>
</TS>
