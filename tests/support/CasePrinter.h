// SPDX-License-Identifier: GPL-3.0-or-later
// How a table case prints when its test fails: its name, then each field
// with GoogleTest's own printer, so bytes come out escaped ("\x82\xA0"),
// containers as { ... } and optionals as (nullopt):
//
//   friend void PrintTo(const TabCase& c, std::ostream* os)
//   {
//       test::Fields(os, c.name)("text", c.text)("tabSize", c.tabSize);
//   }
//
// prints  DoubleByte {text="\x82\xA0\tb", tabSize=4}
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace peruka::test {

class Fields {
public:
    Fields(std::ostream* os, std::string_view name) : os_(*os) { os_ << name << " {"; }
    ~Fields() { os_ << '}'; }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    template <class T>
    Fields& operator()(std::string_view field, const T& value)
    {
        Separate(field);
        os_ << ::testing::PrintToString(value);
        return *this;
    }
    // A C string is its text, never its address.
    Fields& operator()(std::string_view field, const char* value)
    {
        Separate(field);
        if (value == nullptr)
            os_ << "nullptr";
        else
            os_ << ::testing::PrintToString(std::string(value));
        return *this;
    }
    // Bytes that are not a std::string, e.g. a (pointer, size) block.
    Fields& Bytes(std::string_view field, std::string_view value)
    {
        return (*this)(field, std::string(value));
    }
    // A value the caller has already put into words, written as it is.
    Fields& Shown(std::string_view field, std::string_view text)
    {
        Separate(field);
        os_ << text;
        return *this;
    }

private:
    void Separate(std::string_view field)
    {
        if (!first_)
            os_ << ", ";
        first_ = false;
        os_ << field << '=';
    }

    std::ostream& os_;
    bool first_ = true;
};

} // namespace peruka::test
