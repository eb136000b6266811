/*
 * Joins the fixed byte format with the point count, format, scale and offset texts of one waveform
 * into a single run of fields separated by semicolons.
 */
#include "driver/export/isf_header_text.h"

#include "driver/export/number_text.h"

std::string isfHeaderText(LONG points, bool envelope, double xincr, double ymult, const PreambleSplit& split) {
    const std::string count = std::to_string(points);
    std::string text = ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR MSB;CH1:WFID \"CH1\"";
    text += ";NR_PT " + count;
    text += envelope ? ";PT_FMT ENV" : ";PT_FMT Y";
    text += ";XUNIT \"s\";XINCR " + numberText(xincr);
    text += ";PT_OFF 0;YUNIT \"Volts\";YMULT " + numberText(ymult);
    text += ";YOFF " + std::to_string(split.yoff);
    // Zero is never formatted; the number text carries no sign of its own.
    if (split.yzero == 0.0) text += ";YZERO 0.0E+0";
    else text += std::string(";YZERO ") + (split.yzero < 0 ? "-" : "") + numberText(split.yzero);
    // STOP takes the same count as NR_PT; the closing ";:" lets the "CURVE " block follow
    // directly.
    text += ";:DATA:START 1;STOP " + count + ";:";
    return text;
}
