<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Zentrova-4-Einstellungen</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>Feedstart™ für Scans mit Einzug vorne oder hinten einschalten</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>Wählen Sie diese Option, damit der Scanner automatisch zu scannen beginnt, sobald vorne oder hinten ein Blatt eingelegt wird</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>Funktion:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>Die Zentrova-Funktion für den Scan. „Aktuell“ verwendet die am Scanner angezeigte Funktionsnummer.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Firmware-Version:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD-Version:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Treiberversion:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Erster Scan am:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Gescannte Seiten insgesamt:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Vom Flachbett:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Vom ADF (einseitig):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Vom ADF (beidseitig):</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Scans mit dem Pad:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Scans, seit die Rollen zuletzt:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>gereinigt wurden:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>ersetzt wurden:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Mehrfacheinzug:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Papierstau:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Nach &amp;Firmware-Aktualisierung suchen</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>Wenn gewählt, verlassen vorne eingelegte Seiten den Scanner hinten. Wenn nicht gewählt, verlassen vorne eingelegte Seiten den Scanner vorne.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>Ausgabe auf der Gegenseite</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Energieeinstellungen</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Ruhezustand:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> Minute(n)</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Ausschalten:</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Lampe a&amp;us</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>Lampe e&amp;in</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Gerät zurücksetzen</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Diese Option lässt sich nur ändern, wenn die Eigenschaften des Scanners aus der Windows-Systemsteuerung geöffnet werden.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Sie brauchen Administratorrechte, um diese Einstellung zu ändern.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>Bilder mit einer Farbkorrektur verarbeiten, die auf mit Trägerfolie gescannte Dokumente abgestimmt ist</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>Trägerfolienmodus</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Hilfe bei der Wahl dieser Optionen&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Geräteeinstellungen</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Treibereinstellungen</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Anwendungseinstellungen</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Fehler im Oberflächenmodul des Treibers</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Die Schrift „</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>“ kann nicht aus den Ressourcen geladen werden.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Fehler aufgetreten</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Keine Verbindung zum Gerät</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Der Scanner wird von einer anderen Anwendung verwendet.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Geben Sie ein, wie viele Minuten der Scanner warten soll, bevor er in den Ruhezustand wechselt</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Änderungen im Feld Ruhezustand speichern</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Auf die Standardzeit für den Ruhezustand zurücksetzen</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Dieser Wert lässt sich nicht anpassen</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Dieser Wert lässt sich nicht setzen</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Dieser Wert lässt sich nicht zurücksetzen</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Geben Sie ein, wie viele Minuten der Scanner warten soll, bevor er sich ausschaltet</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Änderungen im Feld Ausschalten speichern</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Auf die Standardzeit für das Ausschalten zurücksetzen</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Ist die Firmware des Scanners veraltet, klicken Sie hier, um den Scanner zu aktualisieren</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Den Scanzähler nach dem Reinigen der Rollen auf 0 zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Den Scanzähler nach dem Ersetzen des Pads auf 0 zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Den Scanzähler nach dem Ersetzen der Rollen auf 0 zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Den Scanzähler auf null zurücksetzen</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Sie brauchen Administratorrechte, um diesen Zähler zurückzusetzen</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Sie brauchen Administratorrechte, um die Firmware des Scanners zu aktualisieren</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Scanner jetzt in den Energiesparmodus versetzen</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Scanner jetzt aus dem Energiesparmodus wecken</translation>
    </message>
</context>
</TS>
