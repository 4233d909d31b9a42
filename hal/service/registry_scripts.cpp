/*
 * Holds the text of the two registrar scripts. UpdateRegistryAppId and UpdateRegistry fill their
 * %NAME% placeholders from their replacement lists, and the key, value, keep and replace words
 * follow the registrar's syntax.
 */
#include "hal/service/registry_scripts.h"

const std::u16string_view kRegistryAppIdScript =
    u"keep key \"AppID\" {\n"
    u"    key \"%APPID%\" = \"%HAL_NAME%\"\n"
    u"    key \"%HAL_NAME%.EXE\" {\n"
    u"        value \"AppID\" = \"%APPID%\"\n"
    u"    }\n"
    u"}\n";

// With SHORT_NAME X and INSTANCE_NUMBER 3, the versioned ProgID is ZRNHALXService.ZRNHALX_3.1 and
// the independent one is ZRNHALXService.ZRNHALX_3, whose CurVer names the former. The class key's
// ProgID keys point back to both, and LocalServer32 takes the quoted MODULE.
const std::u16string_view kRegistryClassScript =
    u"key \"ZRNHAL%SHORT_NAME%Service.ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER%.1\" = "
    u"\"ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER% Class\" {\n"
    u"    key \"CLSID\" = \"%HAL_CLSID%\"\n"
    u"}\n"
    u"key \"ZRNHAL%SHORT_NAME%Service.ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER%\" = "
    u"\"ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER% Class\" {\n"
    u"    key \"CLSID\" = \"%HAL_CLSID%\"\n"
    u"    key \"CurVer\" = \"ZRNHAL%SHORT_NAME%Service.ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER%.1\"\n"
    u"}\n"
    u"keep key \"CLSID\" {\n"
    u"    replace key \"%HAL_CLSID%\" = \"ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER% Class\" {\n"
    u"        value \"AppID\" = \"%APPID%\"\n"
    u"        key \"ProgID\" = \"ZRNHAL%SHORT_NAME%Service.ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER%.1\"\n"
    u"        key \"VersionIndependentProgID\" = "
    u"\"ZRNHAL%SHORT_NAME%Service.ZRNHAL%SHORT_NAME%_%INSTANCE_NUMBER%\"\n"
    u"        key \"LocalServer32\" = \"%MODULE%\"\n"
    u"        key \"TypeLib\" = \"%TLB_ID%\"\n"
    u"        keep key \"Implemented Categories\" {\n"
    u"            key \"%ZRN_HAL_CATEGORY_ID%\"\n"
    u"        }\n"
    u"    }\n"
    u"}\n";
