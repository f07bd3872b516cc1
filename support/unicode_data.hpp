#pragma once
// Whether this build has ICU's full Unicode data: general categories, case folding, identifier
// properties and IDNA (UTS #46). Linux links ICU; the Windows build forwards to the system's icu.dll,
// which older systems (and Wine) lack, and then counts only ASCII letters and digits and fails every
// host that needs IDNA processing (DESIGN.md, "The Windows backend").
namespace pellanova::support {

bool unicode_data_available();

}  // namespace pellanova::support
