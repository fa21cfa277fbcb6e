/*
 * Embeds key=value lines in the binary; the used attribute keeps them there even if nothing refers
 * to the array.
 */
#include "res/version.h"

[[gnu::used]] const char g_szVersionRecord[] =
    "FileVersion=" TOLMARIN_VERSION "\n"
    "ProductVersion=" TOLMARIN_VERSION "\n"
    "InternalName=Tolmarin\n"
    "OriginalFilename=Tolmarin\n"
    "CompanyName=TODO: company name\n"
    "FileDescription=TODO: file description\n"
    "LegalCopyright=TODO: (c) company name\n"
    "ProductName=TODO: product name\n";
