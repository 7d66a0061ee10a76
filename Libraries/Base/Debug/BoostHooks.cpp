// Boost is used without exceptions (BOOST_NO_EXCEPTIONS): where it would throw, it calls this
// hook, which reports the exception's text and stops the program (a broken invariant).
#include <exception>

#include <boost/assert/source_location.hpp>

#include "Libraries/Base/Debug/DTAssert.h"

namespace boost
{
[[noreturn]] void throw_exception(const std::exception& e)
{
    DBFatal(__FILE__, __LINE__, "boost exception: %s", e.what());
}

[[noreturn]] void throw_exception(const std::exception& e, const boost::source_location& loc)
{
    DBFatal(loc.file_name(), static_cast<int>(loc.line()), "boost exception: %s", e.what());
}
}  // namespace boost
