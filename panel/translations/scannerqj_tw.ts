<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Zentrova 4 設定</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>為前方或後方進紙掃描開啟 Feedstart™</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>選取此選項後，從掃描器前方或後方放入文件時，掃描器會自動開始掃描</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>功能:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>掃描時要使用的 Zentrova 功能。「目前」會使用掃描器上顯示的功能編號。</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>韌體版本:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>序號:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD 版本:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>驅動程式版本:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>首次掃描日期:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>掃描總頁數:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>平台:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF（單面）:</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF（雙面）:</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>分紙墊掃描:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>自上次處理滾輪以來的掃描數:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>清潔:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>更換:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>多張進紙:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>卡紙:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>檢查韌體更新(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>選取後，從前方送入的頁面會從掃描器後方送出。未選取時，從前方送入的紙張會從掃描器前方送出。</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>從另一側出紙</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>電源設定</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>睡眠模式(&amp;S):</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> 分鐘</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>關機(&amp;P):</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>關閉燈管(&amp;F)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>開啟燈管(&amp;N)</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>重設裝置</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>內容</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>只有從 Windows 控制台開啟掃描器內容視窗時，才能變更此選項。</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>您需要系統管理員權限才能變更此設定。</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>使用針對以掃描護套掃描之文件調整的色彩校正來處理影像</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>掃描護套模式</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;協助我選擇這些選項的值&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>裝置設定</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>驅動程式設定</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>應用程式設定</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>目前</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>驅動程式介面模組發生錯誤</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>無法從資源載入字型「</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>」。</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>發生錯誤</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>未與裝置連線</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>掃描器正由其他應用程式使用中。</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>永不</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>輸入掃描器進入睡眠模式前要等待的分鐘數</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>儲存睡眠模式欄位中的變更</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>重設為預設的睡眠模式逾時</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>無法調整此值</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>無法設定此值</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>無法重設此值</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>輸入掃描器自動關機前要等待的分鐘數</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>儲存關機欄位中的變更</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>重設為預設的關機逾時</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>如果掃描器的韌體版本已過舊，請按一下此按鈕更新掃描器</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>清潔滾輪後將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>更換分紙墊後將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>更換滾輪後將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>將掃描計數重設為零</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>您需要系統管理員權限才能重設此計數器</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>您需要系統管理員權限才能更新掃描器韌體</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>立即讓掃描器進入低耗電模式</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>立即將掃描器從低耗電模式喚醒</translation>
    </message>
</context>
</TS>
