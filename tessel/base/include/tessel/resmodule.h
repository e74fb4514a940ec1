#pragma once
// Resource modules: folders of bitmaps named by id ("<id>.bmp") and a string
// table ("strings.txt"), the stand-in for a module loaded as a data file. A
// module is a non-zero id from a locked registry; the controls load bitmaps and
// strings by id from it.
#include <string>

#include "tessel/tesselexport.h"
#include "tessel/wintypes.h"

namespace tessel {

// Opens a module: an absolute folder, or a folder relative to
// platform::ResourcePath(). 0 when the folder does not exist or the name holds
// a ".." component. Any thread.
TESSEL_API HINSTANCE LoadResourceModule(const std::string& folder);
// Closes a module; false for an unknown id. Any thread.
TESSEL_API bool FreeResourceModule(HINSTANCE module);
// The file of bitmap id in the module; "" for an unknown module or id 0.
TESSEL_API std::string ResourceModuleBitmapFile(HINSTANCE module, UINT id);
// The string id of the module: its "strings.txt", UTF-8 lines "id=text"
// (the first line of an id counts; a line without '=' or with a bad id is
// skipped). False (text untouched) for an unknown module, id 0, no file or no
// such line. Any thread.
TESSEL_API bool ResourceModuleString(HINSTANCE module, UINT id, std::string* text);

}  // namespace tessel
