/*
 * Splits one script statement into keyword and value in two scans. The first scan collects keyword
 * characters up to the first separator that follows at least one of them, and returns false at
 * "//", at "}", or when no separator follows. The second scan collects the value, keeping blanks
 * that fall inside quotes or parentheses, and stops at the first blank after value text.
 */
#include "script/Statement.h"

bool SplitStatement(std::string_view line, std::string& keyword, std::string& value)
{
    keyword.clear();
    value.clear();
    const size_t n = line.size();
    size_t i = 0;
    bool found = false;
    for (; i < n; ++i)
    {
        const char c = line[i];
        bool separator = (c == '\t' || c == ' ' || c == ';');
        if (c == '/')
        {
            if (i + 1 < n && line[i + 1] == '/')
            {
                keyword.clear();
                return false; // a comment line
            }
            // A single slash separates like a blank, so "A/B" gives keyword "A" and value "B".
            separator = true;
        }
        else if (c == '}')
        {
            return false; // the end of a block
        }
        if (separator)
        {
            if (!keyword.empty())
            {
                found = true;
                ++i;
                break;
            }
            continue;
        }
        keyword += c;
    }
    if (!found) return false;

    bool inQuotes = false;
    bool inParentheses = false;
    for (; i < n; ++i)
    {
        const char c = line[i];
        if (c == '"')
        {
            inQuotes = !inQuotes;
        }
        else if ((c == '(' || c == ')') && !inQuotes)
        {
            inParentheses = !inParentheses;
        }
        else if (c == '\t' || c == '\r' || c == ' ' || c == ';' || c == '{')
        {
            if (inQuotes || inParentheses)
                value += c;
            else if (!value.empty())
                break;
        }
        else
        {
            value += c;
        }
    }
    return true;
}
