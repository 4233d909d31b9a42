<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Configurações do Zentrova 4</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>Ativar Feedstart™ para digitalização com alimentação frontal ou traseira</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>Selecione esta opção para que o scanner comece a digitalizar automaticamente quando um documento for inserido na parte frontal ou traseira do scanner</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>Função:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>A função do Zentrova usada na digitalização. "Atual" usa o número de função exibido no scanner.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versão do firmware:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Número de série:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Versão do LLD:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Versão do driver:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Primeira digitalização em:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Total de páginas digitalizadas:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Da mesa:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Do ADF (simples):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Do ADF (frente e verso):</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Digitalizações com o pad:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Digitalizações desde que os roletes foram:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Limpos:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Substituídos:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentação múltipla:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Atolamento:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Verificar atualização de &amp;firmware</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Atualizar</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>Quando selecionado, as páginas inseridas pela frente sairão pela parte traseira do scanner. Quando não selecionado, o papel inserido pela frente sairá pela parte frontal do scanner.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>Saída pelo lado oposto</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Configurações de energia</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Modo de &amp;suspensão:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto(s)</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Desligar após:</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Desligar lâ&amp;mpada</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>Liga&amp;r lâmpada</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Redefinir dispositivo</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Propriedades</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Esta opção só pode ser alterada quando as janelas de propriedades do scanner são abertas pelo Painel de Controle do Windows.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Você precisa de privilégios de administrador para alterar esta configuração.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>Processar as imagens com correção de cores ajustada para documentos digitalizados com uma folha de transporte</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>Modo folha de transporte</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Ajuda para escolher os valores destas opções&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Configurações do dispositivo</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Configurações do driver</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Configurações do aplicativo</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>Atual</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Erro no módulo de interface do driver</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Não foi possível carregar a fonte "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" dos recursos.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Ocorreu um erro</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Sem conexão com o dispositivo</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>O scanner está sendo usado por outro aplicativo.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Digite quantos minutos o scanner deve aguardar antes de entrar no modo de suspensão</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Salvar as alterações do campo Modo de suspensão</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Redefinir o tempo padrão do modo de suspensão</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Este valor não pode ser ajustado</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Este valor não pode ser definido</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Este valor não pode ser redefinido</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Digite quantos minutos o scanner deve aguardar antes de se desligar</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Salvar as alterações do campo Desligar</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Redefinir o tempo padrão para desligar</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Se o firmware do scanner estiver desatualizado, clique neste botão para atualizar o scanner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Zerar a contagem de digitalizações depois da limpeza dos roletes</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Zerar a contagem de digitalizações depois da troca do pad</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Zerar a contagem de digitalizações depois da troca dos roletes</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Zerar a contagem de digitalizações</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Você precisa de privilégios de administrador para zerar este contador</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Você precisa de privilégios de administrador para atualizar o firmware do scanner</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Colocar o scanner em baixo consumo agora</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Tirar o scanner do baixo consumo agora</translation>
    </message>
</context>
</TS>
