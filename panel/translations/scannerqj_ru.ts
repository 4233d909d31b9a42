<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Параметры Zentrova 4</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>Включить Feedstart™ для сканирования с передней или задней подачей</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>Выберите этот параметр, чтобы сканер автоматически начинал сканирование, когда документ вставлен спереди или сзади сканера</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>Функция:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>Функция Zentrova, используемая для сканирования. «Текущая» использует номер функции, показанный на сканере.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Версия микропрограммы:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Серийный номер:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Версия LLD:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Версия драйвера:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Первое сканирование:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Всего отсканировано страниц:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>С планшета:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Из АПД (одностор.):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Из АПД (двустор.):</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Тормозная площадка:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Сканирований с последней операции с роликами:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Очистка:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Замена:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Мультиподача:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Замятие:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Проверять обновления &amp;микропрограммы</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>Если выбрано, страницы, поданные спереди, выходят сзади сканера. Если не выбрано, бумага, поданная спереди, выходит спереди сканера.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>Выход с противоположной стороны</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Параметры питания</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Спящий режим:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> мин</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Выключение:</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Выкл&amp;ючить лампу</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>В&amp;ключить лампу</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Сбросить устройство</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Свойства</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Этот параметр можно изменить, только если окна свойств сканера открыты из панели управления Windows.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Для изменения этого параметра нужны права администратора.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>Обрабатывать изображения с цветокоррекцией, настроенной для документов, отсканированных с транспортным листом</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>Режим транспортного листа</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Помощь в выборе значений этих параметров&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Параметры устройства</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Параметры драйвера</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Параметры приложения</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>Текущая</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Ошибка в модуле интерфейса драйвера</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Не удалось загрузить шрифт «</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>» из ресурсов.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Произошла ошибка</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Нет связи с устройством</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Сканер используется другим приложением.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Никогда</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Введите, сколько минут сканер должен ждать перед переходом в спящий режим</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Сохранить изменения в поле «Спящий режим»</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Восстановить время перехода в спящий режим по умолчанию</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Это значение нельзя изменить</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Это значение нельзя задать</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Это значение нельзя сбросить</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Введите, сколько минут сканер должен ждать перед выключением</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Сохранить изменения в поле «Выключение»</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Восстановить время выключения по умолчанию</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Если микропрограмма сканера устарела, нажмите эту кнопку, чтобы обновить сканер</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Сбросить счётчик сканирований до 0 после очистки роликов</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Сбросить счётчик сканирований до 0 после замены тормозной площадки</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Сбросить счётчик сканирований до 0 после замены роликов</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Обнулить счётчик сканирований</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Для сброса этого счётчика нужны права администратора</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Для обновления микропрограммы сканера нужны права администратора</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Перевести сканер в режим пониженного энергопотребления</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Вывести сканер из режима пониженного энергопотребления</translation>
    </message>
</context>
</TS>
