// Sequential reading of the colour database's own resource files (position files, ink-group
// files) held in memory: topic lines and the item lines that directly follow them, as the
// resource-file form gives them ("[topic]", "item=value", '#' or ';' comment lines).
#pragma once

#include <cstring>
#include <string>

namespace colourdb {

// Sequential reader of a position file held in memory: topic lines and the item lines that
// directly follow them.
struct ResTextReader {
    const char *p, *end;
    // Longest value accepted; a longer one does not match.
    size_t max_value = 256;

    bool next_line(std::string &line)
    {
        if (p >= end)
            return false;
        const char *e = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!e)
            e = end;
        line.assign(p, size_t(e - p));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        p = e < end ? e + 1 : end;
        return true;
    }
    static bool is_comment(const std::string &l)
    {
        const size_t i = l.find_first_not_of(" \t");
        return i == std::string::npos || l[i] == '#' || l[i] == ';';
    }
    static bool topic_of(const std::string &l, std::string &topic)
    {
        const size_t i = l.find_first_not_of(" \t");
        if (i == std::string::npos || l[i] != '[')
            return false;
        const size_t close = l.find(']', i);
        if (close == std::string::npos)
            return false;
        topic = l.substr(i + 1, close - i - 1);
        while (!topic.empty() && topic.front() == ' ')
            topic.erase(topic.begin());
        while (!topic.empty() && topic.back() == ' ')
            topic.pop_back();
        return true;
    }
    // The next topic name; false at the end.
    bool next_topic(std::string &topic)
    {
        std::string l;
        while (next_line(l))
            if (!is_comment(l) && topic_of(l, topic))
                return true;
        return false;
    }
    // The item line at the cursor must carry the expected name exactly; false otherwise (the
    // cursor stays on that line).
    bool item(const char *name, std::string &value)
    {
        const char *save = p;
        std::string l;
        while (next_line(l)) {
            if (is_comment(l))
                continue;
            std::string t;
            if (topic_of(l, t))
                break;
            const size_t eq = l.find('=');
            if (eq == std::string::npos)
                break;
            std::string n = l.substr(0, eq);
            while (!n.empty() && (n.back() == ' ' || n.back() == '\t'))
                n.pop_back();
            n.erase(0, n.find_first_not_of(" \t"));
            if (n != name)
                break;
            value = l.substr(eq + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            if (value.size() > max_value)
                break;
            return true;
        }
        p = save;
        return false;
    }
};

} // namespace colourdb
