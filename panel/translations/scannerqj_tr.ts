<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Zentrova 4 Ayarları</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>Önden veya arkadan beslemeli tarama için Feedstart™ özelliğini aç</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>Tarayıcının önüne veya arkasına bir belge yerleştirildiğinde taramanın otomatik olarak başlaması için bu seçeneği belirleyin</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>İşlev:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>Tarama için kullanılacak Zentrova işlevi. "Geçerli", tarayıcıda gösterilen işlev numarasını kullanır.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Ürün yazılımı sürümü:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seri numarası:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD sürümü:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Sürücü sürümü:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>İlk tarama tarihi:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Taranan toplam sayfa sayısı:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Düz yataktan:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF'den (tek yüz):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF'den (çift yüz):</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Ped ile tarama:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Son silindir işleminden beri taramalar:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Temizlik:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Değişim:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Çoklu besleme:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Kâğıt sıkışması:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Ü&amp;rün yazılımı güncellemesini denetle</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Güncelle</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ayarlar</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>Seçildiğinde, önden beslenen sayfalar tarayıcının arkasından çıkar. Seçilmediğinde, önden beslenen kâğıt tarayıcının önünden çıkar.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>Karşı taraftan çıkar</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Güç ayarları</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Uyku modu:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> dakika</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Kapanma:</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Lambayı ka&amp;pat</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>Lambayı a&amp;ç</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Aygıtı sıfırla</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Özellikler</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Bu seçenek yalnızca tarayıcının özellik pencereleri Windows Denetim Masası'ndan açıldığında değiştirilebilir.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Bu ayarı değiştirmek için yönetici ayrıcalıkları gerekir.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>Görüntüleri, taşıyıcı sayfayla taranan belgelere göre ayarlanmış renk düzeltmesiyle işle</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>Taşıyıcı sayfa modu</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Bu seçeneklerin değerlerini seçmek için yardım&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Aygıt ayarları</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Sürücü ayarları</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Uygulama ayarları</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>Geçerli</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Sürücü arabirim modülünde hata</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>"</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" yazı tipi kaynaklardan yüklenemiyor.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Hata oluştu</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Aygıtla bağlantı yok</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Tarayıcı başka bir uygulama tarafından kullanılıyor.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Hiçbir zaman</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Tarayıcının uyku moduna geçmeden önce kaç dakika bekleyeceğini girin</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Uyku modu alanındaki değişiklikleri kaydet</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Varsayılan uyku modu süresine sıfırla</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Bu değer ayarlanamaz</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Bu değer belirlenemez</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Bu değer sıfırlanamaz</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Tarayıcının kendini kapatmadan önce kaç dakika bekleyeceğini girin</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Kapanma alanındaki değişiklikleri kaydet</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Varsayılan kapanma süresine sıfırla</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Tarayıcının ürün yazılımı güncel değilse tarayıcıyı güncellemek için bu düğmeye tıklayın</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Silindirler temizlendikten sonra tarama sayacını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Ped değiştirildikten sonra tarama sayacını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Silindirler değiştirildikten sonra tarama sayacını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Tarama sayacını sıfırla</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Bu sayacı sıfırlamak için yönetici ayrıcalıkları gerekir</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Tarayıcının ürün yazılımını güncellemek için yönetici ayrıcalıkları gerekir</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Tarayıcıyı şimdi düşük güç moduna al</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Tarayıcıyı şimdi düşük güç modundan uyandır</translation>
    </message>
</context>
</TS>
