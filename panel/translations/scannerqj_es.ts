<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Configuración de Zentrova 4</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>Activar Feedstart™ para escanear con alimentación frontal o trasera</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>Seleccione esta opción para que el escáner empiece a escanear automáticamente al introducir un documento por la parte frontal o trasera del escáner</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>Función:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>Función de Zentrova que se usará para el escaneo. «Actual» usa el número de función que muestra el escáner.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versión del firmware:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Número de serie:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Versión de LLD:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Versión del controlador:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Primer escaneo el:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Total de páginas escaneadas:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Desde el cristal:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Desde ADF (una cara):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Desde ADF (doble cara):</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Con la almohadilla:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Escaneos desde que los rodillos se:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Limpiaron:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Sustituyeron:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentación múltiple:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Atasco:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Buscar actualización de &amp;firmware</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>Si se selecciona, las páginas introducidas por delante saldrán por la parte trasera del escáner. Si no se selecciona, el papel introducido por delante saldrá por la parte frontal del escáner.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>Salida por el lado opuesto</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Configuración de energía</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Modo de &amp;reposo:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto(s)</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Apagado:</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Apagar &amp;lámpara</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>E&amp;ncender lámpara</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Restablecer dispositivo</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Propiedades</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Esta opción solo se puede cambiar si las ventanas de propiedades del escáner se abren desde el Panel de control de Windows.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Necesita privilegios de administrador para cambiar esta configuración.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>Procesar las imágenes con una corrección de color ajustada a documentos escaneados con una hoja portadora</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>Modo de hoja portadora</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Ayuda para elegir los valores de estas opciones&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Configuración del dispositivo</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Configuración del controlador</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Configuración de la aplicación</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>Actual</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Error en el módulo de interfaz del controlador</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>No se puede cargar la fuente «</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>» desde los recursos.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Se ha producido un error</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>No hay conexión con el dispositivo</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Otra aplicación está usando el escáner.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Introduzca los minutos que debe esperar el escáner antes de pasar al modo de reposo</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Guardar los cambios del campo Modo de reposo</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Restablecer el tiempo de espera predeterminado del modo de reposo</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Este valor no se puede ajustar</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Este valor no se puede establecer</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Este valor no se puede restablecer</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Introduzca los minutos que debe esperar el escáner antes de apagarse</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Guardar los cambios del campo Apagado</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Restablecer el tiempo de espera predeterminado del apagado</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Si el firmware del escáner está obsoleto, haga clic en este botón para actualizar el escáner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Poner a 0 el contador de escaneos después de limpiar los rodillos</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Poner a 0 el contador de escaneos después de sustituir la almohadilla</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Poner a 0 el contador de escaneos después de sustituir los rodillos</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Poner a cero el contador de escaneos</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Necesita privilegios de administrador para restablecer este contador</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Necesita privilegios de administrador para actualizar el firmware del escáner</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Poner el escáner en bajo consumo ahora</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Sacar el escáner del bajo consumo ahora</translation>
    </message>
</context>
</TS>
