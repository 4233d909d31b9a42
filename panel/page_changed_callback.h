#pragma once

// The host's notice that a page changed: called with (user, 1).
using PageChangedCallback = void (*)(void* user, int);
