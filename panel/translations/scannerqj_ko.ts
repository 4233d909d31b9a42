<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>AppsConfig</name>
    <message>
        <source>Zentrova 4 Settings</source>
        <translation>Zentrova 4 설정</translation>
    </message>
    <message>
        <source>Turn on Feedstart™ for front or rear-feed scanning</source>
        <translation>앞면 또는 뒷면 급지 스캔에 Feedstart™ 사용</translation>
    </message>
    <message>
        <source>Select this option to have the scanner automatically start scanning when an item is inserted in the front or rear of the scanner</source>
        <translation>스캐너 앞면이나 뒷면에 문서를 넣으면 스캐너가 자동으로 스캔을 시작하도록 하려면 이 옵션을 선택하십시오</translation>
    </message>
    <message>
        <source>Function:</source>
        <translation>기능:</translation>
    </message>
    <message>
        <source>The Zentrova function to be used for the scan. "Current" uses the function number displayed on the scanner.</source>
        <translation>스캔에 사용할 Zentrova 기능입니다. "현재"는 스캐너에 표시된 기능 번호를 사용합니다.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>펌웨어 버전:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>일련 번호:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD 버전:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>드라이버 버전:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>최초 스캔 날짜:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>총 스캔 페이지 수:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>평판에서:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF에서(단면):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF에서(양면):</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>패드 스캔:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>마지막 롤러 작업 이후 스캔 수:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>청소:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>교체:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>다중 급지:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>용지 걸림:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>펌웨어 업데이트 확인(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>업데이트</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper will exit from the front of the scanner.</source>
        <translation>선택하면 앞면으로 급지한 페이지가 스캐너 뒷면으로 배출됩니다. 선택하지 않으면 앞면으로 급지한 용지가 스캐너 앞면으로 배출됩니다.</translation>
    </message>
    <message>
        <source>Exit from opposite side</source>
        <translation>반대쪽으로 배출</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>전원 설정</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>절전 모드(&amp;S):</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> 분</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>전원 끄기(&amp;P):</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>램프 끄기(&amp;F)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>램프 켜기(&amp;N)</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>장치 재설정</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>속성</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>이 옵션은 Windows 제어판에서 스캐너 속성 창을 연 경우에만 변경할 수 있습니다.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>이 설정을 변경하려면 관리자 권한이 필요합니다.</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModuleDocPanel</name>
    <message>
        <source>Process images with color correction tuned for documents scanned using a carrier sheet</source>
        <translation>캐리어 시트로 스캔한 문서에 맞춘 색 보정으로 이미지 처리</translation>
    </message>
    <message>
        <source>Carrier sheet mode</source>
        <translation>캐리어 시트 모드</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;이 옵션의 값 선택 도움말&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>장치 설정</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>드라이버 설정</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>응용 프로그램 설정</translation>
    </message>
</context>
<context>
    <name>RJScannerQTModule</name>
    <message>
        <source>Current</source>
        <translation>현재</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>드라이버 UI 모듈 오류</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>리소스에서 글꼴 "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>"을(를) 로드할 수 없습니다.</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>오류 발생</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>장치와 연결되지 않음</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>다른 응용 프로그램에서 스캐너를 사용하고 있습니다.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>사용 안 함</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>스캐너가 절전 모드로 전환하기 전에 기다릴 시간(분)을 입력하십시오</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>절전 모드 필드의 변경 내용 저장</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>기본 절전 모드 시간으로 재설정</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>이 값은 조정할 수 없습니다</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>이 값은 설정할 수 없습니다</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>이 값은 재설정할 수 없습니다</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>스캐너가 스스로 전원을 끄기 전에 기다릴 시간(분)을 입력하십시오</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>전원 끄기 필드의 변경 내용 저장</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>기본 전원 끄기 시간으로 재설정</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>스캐너 펌웨어 버전이 오래된 경우 이 단추를 클릭하여 스캐너를 업데이트하십시오</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>롤러를 청소한 후 스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>패드를 교체한 후 스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>롤러를 교체한 후 스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>이 카운터를 재설정하려면 관리자 권한이 필요합니다</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>스캐너 펌웨어를 업데이트하려면 관리자 권한이 필요합니다</translation>
    </message>
    <message>
        <source>Set scanner to low power now</source>
        <translation>지금 스캐너를 저전력 모드로 전환</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>지금 스캐너를 저전력 모드에서 깨우기</translation>
    </message>
</context>
</TS>
