/*
 * Tests SolveCoefficients, which fits a record's A, B and C to its three readings and three
 * calibration temperatures. Each fit is checked by converting the readings back through
 * SteinhartHart. Failures must throw ArithmeticError with the expected message and leave the
 * record exactly as it was. The reset of the calibration globals is checked as well.
 */
#include "core/acquisition/conversion.h"
#include "core/calibration/calibration_state.h"
#include "core/calibration/solver.h"
#include "thermistor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TCalibrationPoints points(double rLow, double rMid, double rHigh) {
    TCalibrationPoints p;
    p.RLow = rLow;
    p.RMid = rMid;
    p.RHigh = rHigh;
    return p;
}

// Converting each captured reading back must give its calibration temperature.
void expectPassesThrough(const TCalibrationPoints& p, double tLow, double tMid, double tHigh,
                         double tolerance) {
    // An ASSERT failing here returns from this helper only; the calling test carries on.
    const double readings[3] = {p.RLow, p.RMid, p.RHigh};
    const double temps[3] = {tLow, tMid, tHigh};
    for (int i = 0; i < 3; ++i) {
        const auto t = SteinhartHart(readings[i], p.A, p.B, p.C);
        ASSERT_TRUE(t.has_value()) << "reading " << readings[i];
        EXPECT_NEAR(*t, temps[i], tolerance) << "reading " << readings[i];
    }
}

// The 10/25/40 °C readings of a 10 kOhm thermistor must give back the reference coefficients, each
// within a tolerance matched to its size. The readings themselves must stay untouched.
TEST(SolveCoefficients, TenKiloOhmThermistorExample) {
    TCalibrationPoints p = points(19900, 10000, 5330);
    SolveCoefficients(p, 10, 25, 40);
    EXPECT_NEAR(p.A, TenKiloOhmA, 0.0001e-3);
    EXPECT_NEAR(p.B, TenKiloOhmB, 0.0001e-4);
    EXPECT_NEAR(p.C, TenKiloOhmC, 0.0001e-8);
    expectPassesThrough(p, 10, 25, 40, 1e-9);
    EXPECT_EQ(p.RLow, 19900) << "the readings are left alone";
    EXPECT_EQ(p.RMid, 10000);
    EXPECT_EQ(p.RHigh, 5330);
}

TEST(SolveCoefficients, ReadingsRisingWithTemperature) {
    TCalibrationPoints p = points(5330, 10000, 19900);
    SolveCoefficients(p, 10, 25, 40);
    EXPECT_LT(p.B, 0) << "a rising reading needs a negative slope in ln R";
    expectPassesThrough(p, 10, 25, 40, 1e-9);
}

TEST(SolveCoefficients, OtherTemperaturesAndScales) {
    TCalibrationPoints p = points(61234.5, 20011.25, 7002);
    SolveCoefficients(p, -20.5, 0, 60.25);
    expectPassesThrough(p, -20.5, 0, 60.25, 1e-9);
}

TEST(SolveCoefficients, ReadingOfExactlyOneIsValid) {
    // ln 1 = 0: the low point fixes A alone.
    TCalibrationPoints p = points(1, 50, 2500);
    SolveCoefficients(p, 10, 25, 40);
    // With ln 1 = 0 the low equation is 1/A = 10 + 273.15, so A = 1/283.15.
    EXPECT_DOUBLE_EQ(p.A, 1 / (10 + 273.15));
    expectPassesThrough(p, 10, 25, 40, 1e-9);

    TCalibrationPoints q = points(2500, 50, 1);
    SolveCoefficients(q, 10, 25, 40);
    expectPassesThrough(q, 10, 25, 40, 1e-9);
}

struct Failure {
    const char* what;
    double rLow, rMid, rHigh;
    double tLow, tMid, tHigh;
    const char* error;
};

// Compared character for character with the message the error carries.
constexpr const char* DivZero = "Floating point division by zero";
constexpr const char* Invalid = "Invalid floating point operation";

TEST(SolveCoefficients, FailuresStoreNothing) {
    // A zero reading fails as a division by zero and a negative one as an invalid operation. Equal
    // readings make the system singular. A temperature of -273.15 is 0 K, whose reciprocal divides
    // by zero.
    const Failure cases[] = {
        {"low reading zero (no complete burst)", 0, 10000, 5330, 10, 25, 40, DivZero},
        {"medium reading zero", 19900, 0, 5330, 10, 25, 40, DivZero},
        {"high reading zero", 19900, 10000, 0, 10, 25, 40, DivZero},
        {"negative reading", -1, 10000, 5330, 10, 25, 40, Invalid},
        {"all three equal (sensor missing)", 10000, 10000, 10000, 10, 25, 40, Invalid},
        {"all three zero", 0, 0, 0, 10, 25, 40, DivZero},
        {"low equals medium", 10000, 10000, 5330, 10, 25, 40, DivZero},
        {"low equals high", 10000, 5330, 10000, 10, 25, 40, DivZero},
        {"low at absolute zero", 19900, 10000, 5330, -273.15, 25, 40, DivZero},
        {"medium at absolute zero", 19900, 10000, 5330, -290, -273.15, 40, DivZero},
        {"high at absolute zero", 19900, 10000, 5330, -300, -290, -273.15, DivZero},
    };
    for (const Failure& f : cases) {
        SCOPED_TRACE(f.what);
        TCalibrationPoints p = points(f.rLow, f.rMid, f.rHigh);
        // Nonzero coefficients set before each call reveal any partial write on failure.
        p.A = 1.5e-3;
        p.B = 2.5e-4;
        p.C = 3.5e-8;
        try {
            SolveCoefficients(p, f.tLow, f.tMid, f.tHigh);
            ADD_FAILURE() << "no error";
        } catch (const ArithmeticError& e) {
            EXPECT_EQ(std::string(e.what()), f.error);
        }
        EXPECT_EQ(p.A, 1.5e-3);
        EXPECT_EQ(p.B, 2.5e-4);
        EXPECT_EQ(p.C, 3.5e-8);
        EXPECT_EQ(p.RLow, f.rLow);
        EXPECT_EQ(p.RMid, f.rMid);
        EXPECT_EQ(p.RHigh, f.rHigh);
    }
}

TEST(SolveCoefficients, MediumEqualsHighFailsOrStoresFiniteValues) {
    // Singular in exact arithmetic; the rounded denominator is either exactly zero (an error,
    // nothing stored) or a residue giving huge but finite coefficients. Never inf or NaN.
    const double readings[] = {5330, 10000, 12345.678, 1, 65535, 0.5};
    for (double r : readings) {
        SCOPED_TRACE(r);
        TCalibrationPoints p = points(19900.25, r, r);
        try {
            SolveCoefficients(p, 10, 25, 40);
            EXPECT_TRUE(std::isfinite(p.A) && std::isfinite(p.B) && std::isfinite(p.C));
        } catch (const ArithmeticError&) {
            // On error the coefficients still hold the starting values from points(), which the
            // test expects to be zero.
            EXPECT_EQ(p.A, 0);
            EXPECT_EQ(p.B, 0);
            EXPECT_EQ(p.C, 0);
        }
    }
}

// SolveCoefficients writes only the record passed by reference, so the other three records keep
// the zeros ResetCalibrationState gave them.
TEST(SolveCoefficients, WritesOnlyTheRecordItIsGiven) {
    ResetCalibrationState();
    CalPoints[2] = points(19900, 10000, 5330);
    SolveCoefficients(CalPoints[2], 10, 25, 40);
    for (int n : {1, 3, 4}) {
        EXPECT_EQ(CalPoints[n].A, 0);
        EXPECT_EQ(CalPoints[n].B, 0);
        EXPECT_EQ(CalPoints[n].C, 0);
    }
    expectPassesThrough(CalPoints[2], 10, 25, 40, 1e-9);
}

TEST(CalibrationState, ResetZeroesEverything) {
    TLow = 1;
    THigh = 2;
    MidTaken = true;
    CalPoints[4].RHigh = 7;
    ResetCalibrationState();
    EXPECT_EQ(TLow, 0);
    EXPECT_EQ(THigh, 0);
    EXPECT_FALSE(MidTaken);
    EXPECT_EQ(CalPoints[4].RHigh, 0);
}

} // namespace
