// Resource ids of setup.exe, grouped by kind. Read both by the resource compiler and by
// the C++ sources that find the resources at run time.
#pragma once

// ---- Icons: the main icon is named MAINICON, as window classes look it up --------------

// ---- Pictures (type "GIF") --------------------------------------------------------------
#define IDR_LOGO 100 // the window's animated logo

// ---- Payload (type "ZIP") -----------------------------------------------------------------
#define IDR_PAYLOAD 1 // the archive the install sequence extracts, language 1036

// ---- Version and manifest use the system's fixed ids (1) ------------------------------------

#ifndef RC_INVOKED
constexpr const char* LogoResourceType = "GIF";
constexpr const char* PayloadResourceType = "ZIP";
#endif
