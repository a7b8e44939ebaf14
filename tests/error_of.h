#pragma once

#include <string>

#include "errors.h"

// The message of the error a call raises, or "" when it raises none. An error of another
// kind than the one asked for is not caught, so it fails the test.
template <typename Error = textcore::Exception, typename Call>
std::string errorOf(Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.message();
    }
    return "";
}
