<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Paramètres de Zentrova 4</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>Activer Feedstart™ pour numériser par l'avant ou l'arrière</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>Sélectionnez cette option pour que le scanner lance automatiquement la numérisation dès qu'un document est inséré à l'avant ou à l'arrière du scanner</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>Fonction :</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>Fonction Zentrova à utiliser pour la numérisation. « Actuelle » utilise le numéro de fonction affiché sur le scanner.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Version du micrologiciel :</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Numéro de série :</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Version LLD :</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Version du pilote :</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Première numérisation le :</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Nombre total de pages numérisées :</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Depuis la vitre :</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Chargeur (recto) :</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Chargeur (recto verso) :</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Avec le patin :</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Numérisations depuis que les rouleaux ont été :</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Nettoyés :</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Remplacés :</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Multialimentation :</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Bourrage :</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Rechercher une mise à jour du &amp;micrologiciel</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mettre à jour</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>Si cette option est cochée, les pages insérées à l'avant sortent par l'arrière du scanner. Sinon, le papier inséré à l'avant ressort par l'avant du scanner.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>Sortie du côté opposé</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Gestion de l'énergie</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Mise en &amp;veille :</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> min</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>Mise &amp;hors tension :</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>É&amp;teindre la lampe</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>&amp;Allumer la lampe</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Réinitialiser l'appareil</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Propriétés</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Cette option ne peut être modifiée que si les fenêtres de propriétés du scanner sont ouvertes depuis le Panneau de configuration de Windows.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Vous devez disposer de droits d'administrateur pour modifier ce paramètre.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>Traiter les images avec une correction des couleurs adaptée aux documents numérisés dans une feuille de transport</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>Mode feuille de transport</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Aide pour choisir les valeurs de ces options&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Paramètres de l'appareil</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Paramètres du pilote</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Paramètres de l'application</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>Actuelle</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Erreur dans le module d'interface du pilote</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Impossible de charger la police « </translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation> » depuis les ressources.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Une erreur s'est produite</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Aucune connexion avec l'appareil</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Le scanner est utilisé par une autre application.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Jamais</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Saisissez le nombre de minutes d'attente du scanner avant sa mise en veille</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Enregistrer les modifications du champ Mise en veille</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Rétablir le délai de mise en veille par défaut</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Cette valeur ne peut pas être ajustée</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Cette valeur ne peut pas être définie</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Cette valeur ne peut pas être réinitialisée</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Saisissez le nombre de minutes d'attente du scanner avant sa mise hors tension</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Enregistrer les modifications du champ Mise hors tension</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Rétablir le délai de mise hors tension par défaut</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Si le micrologiciel du scanner n'est pas à jour, cliquez sur ce bouton pour mettre le scanner à jour</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Remettre le compteur de numérisations à 0 après le nettoyage des rouleaux</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Remettre le compteur de numérisations à 0 après le remplacement du patin</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Remettre le compteur de numérisations à 0 après le remplacement des rouleaux</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Remettre le compteur de numérisations à zéro</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Vous devez disposer de droits d'administrateur pour réinitialiser ce compteur</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Vous devez disposer de droits d'administrateur pour mettre à jour le micrologiciel du scanner</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Mettre le scanner en veille maintenant</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Sortir le scanner de veille maintenant</translation>
    </message>
</context>
</TS>
