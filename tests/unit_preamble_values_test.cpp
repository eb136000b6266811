// The preamble values every export path shares: the scale step that chooses YMULT,
// the split of the vertical offset into YOFF and YZERO, and the number text.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/export/number_text.h"
#include "driver/export/preamble_split.h"
#include "driver/export/scale_step.h"
#include "kit/kit.h"

namespace {

// The span whose 25/254 is exactly `voltsPerDivision`, times `factor`.
double spanFor(double voltsPerDivision, double factor = 1.0) { return voltsPerDivision * 254 / 25 * factor; }

TEST(ScaleStep, TakesTheSmallestStepNotBelowTheSpanInBothGenerations) {
    struct Case {
        const char* what;
        double span;
        double ymult;
    };
    const Case cases[] = {
        {"1.0 V: 0.0984 V/div rises to 0.1 V/div", 1.0, 0.1 / 25},
        {"a step hit exactly", spanFor(0.1), 0.1 / 25},
        {"0.009 % above a step", spanFor(0.1, 1.00009), 0.1 / 25},
        {"0.02 % above a step takes the next", spanFor(0.1, 1.0002), 0.2 / 25},
        {"just below a step", spanFor(0.5, 0.999), 0.5 / 25},
        {"the first step", spanFor(0.002), 0.002 / 25},
        {"below the first step", 1e-6, 0.002 / 25},
        {"no span at all", 0.0, 0.002 / 25},
        {"between 2 and 5 V/div", spanFor(3.0), 5.0 / 25},
        {"between 5 and 10 V/div", spanFor(7.0), 10.0 / 25},
        {"the largest step", spanFor(5000), 5000.0 / 25},
        {"beyond 5000 V/div", spanFor(5000, 1.001), -1.0},
        {"far beyond", 1e9, -1.0},
        {"an infinite span", std::numeric_limits<double>::infinity(), -1.0},
        {"a NaN span", std::numeric_limits<double>::quiet_NaN(), -1.0},
    };
    for (int generation : {1, 2}) {
        for (const Case& c : cases) {
            if (c.ymult < 0) EXPECT_EQ(scaleStep(c.span, generation), -1.0) << c.what << ", generation " << generation;
            else EXPECT_DOUBLE_EQ(scaleStep(c.span, generation), c.ymult) << c.what << ", generation " << generation;
        }
    }
}

// Exactly 0.01 % above 0.1 V/div: the first generation's 25/254 lands on the edge of
// the tolerance, the second's rounded constant one unit beyond it.
TEST(ScaleStep, TheGenerationsPartAtTheEdgeOfTheTolerance) {
    const double span = 1.0161016;
    EXPECT_DOUBLE_EQ(scaleStep(span, 1), 0.1 / 25);
    EXPECT_DOUBLE_EQ(scaleStep(span, 2), 0.2 / 25);
}

TEST(PreambleSplit, MovesAnOffsetTooLargeForTheLevelsIntoYzero) {
    struct Case {
        double ymult;
        double offset;
        LONG upperLimit;
        LONG yoff;
        double yzero;
    };
    const Case cases[] = {
        {0.004, -0.3, 127, 75, 0.0},           // -offset / YMULT rounded
        {0.004, 0.3, 127, -75, 0.0},
        {0.004, -0.3, 76, 0, -0.3},             // |YOFF| = upperLimit - 1: all of it in volts
        {0.004, 0.3, 76, 0, 0.3},
        {0.004, -0.3, 77, 75, 0.0},             // one level of room more
        {0.004, -0.6, 127, 0, -0.6},            // 150 levels
        {0.004, -0.501, 127, 125, 0.0},         // 125.25 rounds to 125, inside
        {0.004, -0.503, 127, 0, -0.503},        // 125.75 rounds to 126, the limit
        {-1.0, -30.4, 127, -30, 0.0},           // beyond the largest step: YMULT -1.0 as it is
        {0.004, 0.0, 127, 0, 0.0},
        {0.004, -0.3, 1, 0, -0.3},              // no room at all
        {0.004, -0.3, -2147483647 - 1, 0, -0.3},  // the lowest limit has no limit below it
        {0.004, -1e12, 2147483647, 0, -1e12},   // YOFF rounds to the largest level
    };
    for (const Case& c : cases) {
        PreambleSplit split = splitPreamble(c.ymult, c.offset, c.upperLimit);
        EXPECT_EQ(split.yoff, c.yoff) << c.offset << " / " << c.ymult << ", limit " << c.upperLimit;
        EXPECT_EQ(split.yzero, c.yzero) << c.offset << " / " << c.ymult << ", limit " << c.upperLimit;
    }
}

TEST(NumberText, FiveSignificantDigitsWithTheExponentOfTheFirst) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1e-6, "1.0000E-6"},
        {0.004, "4.0000E-3"},
        {2.5, "2.5000E0"},
        {12.34567, "1.2346E1"},
        {0.00012345678, "1.2346E-4"},  // the fifth digit rounded up
        {1234.5, "1.2345E3"},
        {0, "0.0000E0"},
        {99999.5, "1.0000E5"},         // the rounding carries into a new digit
        {9.99994, "9.9999E0"},
        {2e-9, "2.0000E-9"},
        {25, "2.5000E1"},
        {-0.6, "6.0000E-1"},           // the sign is the caller's
        {-0.0, "0.0000E0"},
        {1e100, "1.0000E100"},
        {4.9406564584124654e-324, "4.9407E-324"},
        {inf, "1.7977E308"},           // no digits to show: the largest finite value
        {-inf, "1.7977E308"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0000E0"},
    };
    for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

// The text is printf's %.4e of the magnitude with the exponent written plainly:
// every decade, values at a rounding tie and next to one, and random bit patterns.
TEST(NumberText, TheDigitsOfPrintfAtFivePlaces) {
    auto printed = [](double value) {
        char digits[40];
        std::snprintf(digits, sizeof digits, "%.4e", std::fabs(value));
        char* exponent = std::strchr(digits, 'e');
        *exponent = '\0';
        return std::string(digits) + "E" + std::to_string(std::atoi(exponent + 1));
    };
    std::vector<double> values;
    for (int power = -324; power <= 308; ++power) {
        const double decade = std::pow(10.0, power);
        for (double mantissa : {1.0, 1.23445, 1.23455, 9.99995, 5.0})
            for (double value : {mantissa * decade, std::nextafter(mantissa * decade, 0.0),
                                 std::nextafter(mantissa * decade, 2.0 * mantissa * decade)})
                if (std::isfinite(value)) values.push_back(value);
    }
    std::mt19937_64 bits(20261224);
    for (int i = 0; i < 200000; ++i) {
        const double value = std::bit_cast<double>(bits());
        if (std::isfinite(value)) values.push_back(value);
    }
    for (double value : values) ASSERT_EQ(numberText(value), printed(value)) << value;
}

}  // namespace
