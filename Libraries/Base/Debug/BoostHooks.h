// The hooks the engine supplies to Boost in place of throwing (see BoostHooks.cpp).
#pragma once

#include <exception>

namespace boost
{
struct source_location;
[[noreturn]] void throw_exception(const std::exception& e);
[[noreturn]] void throw_exception(const std::exception& e, const boost::source_location& loc);
}  // namespace boost
