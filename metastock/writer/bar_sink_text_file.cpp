// The second sink: the text file of switch "f:", one line per bar as the server sent it.
#include <cstdio>
#include <fstream>

#include "metastock/writer/bar_sinks.h"

namespace metastock {

namespace {

// "dd.mm.yyyy hh:nn:ss"
std::string OutputTime(kiv::TDateTime time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    kiv::DecodeDate(time, year, month, day);
    kiv::DecodeTime(time, hour, minute, second, ms);
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
    return text;
}

}  // namespace

bool TTextFileSink::Write(const TItemRows& rows, const TBarWriterSettings&, std::string& failure) {
    // Texts are filled only when a sink asks for them, and this sink asks only when it has a path,
    // so either test alone would skip an answer without texts.
    if (path_.empty() || rows.Texts.empty())
        return true;
    // The name and the period in seconds sit between each row's id and its time.
    const std::string item = ";" + rows.Name + ";" + std::to_string(rows.Period) + ";";
    std::string lines;
    for (size_t i = 0; i < rows.Texts.size(); ++i) {
        const TSentTexts& t = rows.Texts[i];
        lines += t.Id + item + OutputTime(rows.Sent[i].Start) + ";" + t.Open + ";" + t.High + ";" + t.Low + ";" +
                 t.Close + ";" + t.Volume + "\n";
    }
    // The file is opened in append mode for each answer, and all the lines go out in one write.
    std::ofstream out(path_, std::ios::app);
    out << lines;
    out.flush();
    // The stream state after the flush reflects a failed open as well as a failed write.
    if (out)
        return true;
    failure = "Can't write to the output file " + path_;
    return false;
}

}  // namespace metastock
