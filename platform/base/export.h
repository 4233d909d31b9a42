#pragma once
// Marks the declarations a platform library exports. Everything else in a platform library stays hidden,
// like the rest of the suite, so the libraries show only the interface the suite is written against.
#define PLAT_API __attribute__((visibility("default")))
