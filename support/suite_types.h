#pragma once
// The platform types and constants under the names the suite's code uses, in the global namespace where
// the suite's classes live. Platform calls stay qualified (plat::GetLastError) so they read as such.
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"

using plat::BOOL;
using plat::BSTR;
using plat::BYTE;
using plat::CLSID;
using plat::DWORD;
using plat::GUID;
using plat::HANDLE;
using plat::HRESULT;
using plat::IID;
using plat::INT;
using plat::LONG;
using plat::LONGLONG;
using plat::UINT;
using plat::ULONG;
using plat::ULONGLONG;
using plat::USHORT;
using plat::WCHAR;
using plat::WORD;

using plat::FAILED;
using plat::SUCCEEDED;

using plat::E_FAIL;
using plat::E_INVALIDARG;
using plat::E_NOINTERFACE;
using plat::E_NOTIMPL;
using plat::E_OUTOFMEMORY;
using plat::E_POINTER;
using plat::E_UNEXPECTED;
using plat::FALSE;
using plat::INFINITE;
using plat::MAX_PATH;
using plat::S_FALSE;
using plat::S_OK;
using plat::TRUE;
