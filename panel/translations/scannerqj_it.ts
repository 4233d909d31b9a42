<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Function:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X.X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Help me choose values for these options&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
