<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Impostazioni di Zentrova 4</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>Attiva Feedstart™ per la scansione con alimentazione anteriore o posteriore</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>Selezionare questa opzione perché lo scanner avvii automaticamente la scansione quando si inserisce un documento nella parte anteriore o posteriore dello scanner</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>Funzione:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>La funzione di Zentrova da usare per la scansione. "Attuale" usa il numero di funzione visualizzato sullo scanner.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versione firmware:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Numero di serie:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Versione LLD:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Versione driver:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Prima scansione il:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Totale pagine acquisite:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Da piano:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Da ADF (fronte):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Da ADF (fronte/retro):</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Scansioni con il pad:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Scansioni dall'ultima volta che i rulli sono stati:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Puliti:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Sostituiti:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentazione multipla:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Inceppamento:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Verifica aggiornamenti del &amp;firmware</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aggiorna</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>Se selezionata, le pagine inserite davanti escono dal retro dello scanner. Se non selezionata, la carta inserita davanti esce dalla parte anteriore dello scanner.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>Uscita dal lato opposto</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Impostazioni di risparmio energia</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Modalità &amp;sospensione:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto/i</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>S&amp;pegnimento:</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Spe&amp;gni lampada</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>Acce&amp;ndi lampada</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Ripristina dispositivo</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Proprietà</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Questa opzione si può modificare solo quando le finestre delle proprietà dello scanner vengono aperte dal Pannello di controllo di Windows.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Per modificare questa impostazione sono necessari privilegi di amministratore.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>Elabora le immagini con una correzione del colore studiata per i documenti acquisiti con un foglio di trasporto</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>Modalità foglio di trasporto</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Help me choose values for these options&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Aiuto nella scelta dei valori di queste opzioni&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Impostazioni dispositivo</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Impostazioni driver</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Impostazioni applicazione</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>Attuale</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Errore nel modulo di interfaccia del driver</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Impossibile caricare il carattere "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" dalle risorse.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Si è verificato un errore</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Nessuna connessione con il dispositivo</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Lo scanner è in uso da parte di un'altra applicazione.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Immettere quanti minuti deve attendere lo scanner prima di entrare in modalità sospensione</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Salva le modifiche nel campo Modalità sospensione</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Ripristina il tempo predefinito per la modalità sospensione</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Questo valore non può essere regolato</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Questo valore non può essere impostato</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Questo valore non può essere ripristinato</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Immettere quanti minuti deve attendere lo scanner prima di spegnersi</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Salva le modifiche nel campo Spegnimento</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Ripristina il tempo predefinito per lo spegnimento</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Se il firmware dello scanner non è aggiornato, fare clic su questo pulsante per aggiornare lo scanner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Riporta a 0 il contatore delle scansioni dopo la pulizia dei rulli</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Riporta a 0 il contatore delle scansioni dopo la sostituzione del pad</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Riporta a 0 il contatore delle scansioni dopo la sostituzione dei rulli</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Azzera il contatore delle scansioni</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Per azzerare questo contatore sono necessari privilegi di amministratore</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Per aggiornare il firmware dello scanner sono necessari privilegi di amministratore</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Metti subito lo scanner in risparmio energia</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Riattiva subito lo scanner dal risparmio energia</translation>
    </message>
</context>
</TS>
