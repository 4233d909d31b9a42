<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Zentrova 4 设置</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>为前部或后部进纸扫描启用 Feedstart™</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>选择此选项后，在扫描仪前部或后部放入文档时扫描仪将自动开始扫描</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>功能:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>扫描时使用的 Zentrova 功能。“当前”使用扫描仪上显示的功能编号。</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>固件版本:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>序列号:</translation>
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
        <translation>驱动程序版本:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>首次扫描日期:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>扫描总页数:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>平板:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF（单面）:</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF（双面）:</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>分纸垫扫描:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>自上次处理滚轮以来的扫描数:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>清洁:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>更换:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>多页进纸:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>卡纸:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>检查固件更新(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>选中后，从前部送入的页面将从扫描仪后部出纸。未选中时，从前部送入的纸张将从扫描仪前部出纸。</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>从另一侧出纸</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>电源设置</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>睡眠模式(&amp;S):</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> 分钟</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>关机(&amp;P):</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>关闭灯(&amp;F)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>打开灯(&amp;N)</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>重置设备</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>只有从 Windows 控制面板打开扫描仪属性窗口时，才能更改此选项。</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>需要管理员权限才能更改此设置。</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>使用针对以扫描护套扫描的文档调整的色彩校正来处理图像</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>扫描护套模式</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;帮助我选择这些选项的值&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>设备设置</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>驱动程序设置</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>应用程序设置</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>当前</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>驱动程序界面模块出错</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>无法从资源中加载字体“</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>”。</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>发生错误</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>未与设备连接</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>扫描仪正被另一个应用程序使用。</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>输入扫描仪进入睡眠模式前要等待的分钟数</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>保存睡眠模式字段中的更改</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>重置为默认的睡眠模式超时</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>无法调整此值</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>无法设置此值</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>无法重置此值</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>输入扫描仪自动关机前要等待的分钟数</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>保存关机字段中的更改</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>重置为默认的关机超时</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>如果扫描仪的固件版本已过时，请单击此按钮更新扫描仪</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>清洁滚轮后将扫描计数重置为 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>更换分纸垫后将扫描计数重置为 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>更换滚轮后将扫描计数重置为 0</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>将扫描计数重置为零</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>需要管理员权限才能重置此计数器</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>需要管理员权限才能更新扫描仪固件</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>立即让扫描仪进入低功耗模式</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>立即将扫描仪从低功耗模式唤醒</translation>
    </message>
</context>
</TS>
