/*
 * Maps a driver result code to its fixed English message by a linear search of a constant table,
 * with a generic text for anything not found. The codes are sparse: 5, 6, 9, 11 and others between
 * the listed ones fall through to the generic text. Several codes share a message, 40 to 42 and 59
 * with 60, so a text does not identify its code. The returned view refers to a string literal and
 * stays valid for the whole program.
 */
#include "lld/protocol/rudizor_error_text.h"
#include "lld/contract/result_codes.h"

std::u16string_view RudizorErrorText(int code) {
    struct Entry {
        int code;
        std::u16string_view text;
    };
    // The texts are the system's own, typos included: clients and logs compare them.
    static constexpr Entry kTexts[] = {
        {0, u"OK"},
        {1, u"Unknown Error"},
        {2, u"Paper Jam"},
        {3, u"Device Not Ready"},
        {4, u"The ADF cover is open."},
        {7,
         u"No documents are loaded in the scanner. Place a document in the scanner. Click on Retry to "
         u"continue scanning."},
        {8, u"An item is jammed in the scanner."},
        {10, u"Multiple pages were fed through the ADF at one time."},
        {12, u"Invalid Field in Parameter List"},
        {13, u"Invalid Parameter List Length"},
        {14, u"Bad Parameter"},
        {15, u"The wrong parameter has been passed to the called function."},
        {19, u"Mechanical Error"},
        {21, u"Invalid Command"},
        {29, u"No Sense Information"},
        {30, u"Communication Error"},
        {31, u"The scan has been canceled by the user or by an application command."},
        {32, u"Device or Bus Reset Detected"},
        {33, u"Invalid Window Combination"},
        {34, u"Command Cleared"},
        {35, u"Write NVM operation failed."},
        {37, u"Target Failure"},
        {38, u"SCSI Parity Error"},
        {39, u"SCSI Messge Error"},
        {40, u"The scanner lamp cannot be turned on."},
        {41, u"The scanner lamp cannot be turned on."},
        {42, u"The scanner lamp cannot be turned on."},
        {43, u"Head Position Error"},
        {44, u"Firmware Mismatch"},
        {45, u"Multisource Feed"},
        {46, u"Filter Position Error"},
        {47, u"Mechanical Position Error"},
        {48, u"Flatbed Home Sensor Error"},
        {49, u"ADF Home Sensor Error"},
        {50, u"The scanner is locked."},
        {51, u"Invalid Identity Bit"},
        {52, u"Unknown Message"},
        {54, u"Scanner Busy"},
        {55, u"Vendor Specific"},
        {56, u"Invalid Operation Code"},
        {57, u"Invalid CDB Field"},
        {58, u"LUN Unsupported"},
        {59, u"A Read/Write operation to DRAM failed."},
        {60, u"A Read/Write operation to DRAM failed."},
        {61, u"An error occured while scanning a long document."},
        {62, u"ADF Pre-feeding"},
        {63, u"Flatbed Cover Open"},
        {64, u"ADF Paper Start"},
        {65, u"Mutli ADF Paper End Start"},
        {66, u"Mutli ADF Paper End"},
        {68, u"Blank page detected"},
        {75, u"The ADF cable is not securely plugged into the base of the scanner."},
        {78, u"A miss-feed has occurred. Please replace the page and try your scan again."},
        {ZRNLLD_ERR_CANNOT_CONNECT, u"Cannot connect to the scanner."},
        {ZRNLLD_ERR_TIMEOUT, u"Timeout Expired"},
        {ZRNLLD_ERR_LLD_FAILURE, u"Driver Crashed"},
    };
    // The first matching entry wins, so if one of the ZRNLLD_ constants equals a small code listed
    // earlier, the earlier text is returned.
    for (const Entry& e : kTexts)
        if (e.code == code) return e.text;
    // Reached by any code absent from the table, such as 5 or 100.
    return u"Unknown Error Code";
}
