#pragma once

#include <string>

// webapp/testdata: page templates that print the parameters they are given,
// for the tests of the web application and of the service core.
std::string WebAppTestDocRoot();
