//===-- tests/Hydro/RunParamsTest.cpp - reading "param.in" -------*- C++ -*-===//
/// \file
/// \brief The example "param.in" read into the run parameters and tables,
/// and single-key changes of it that the checks refuse or accept.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/fortran_io.h"
#include "Core/talvex_glbl.h"
#include "Core/talvex_msgp.h"
#include "Hydro/talvex_init/params.h"
#include "support/test_util.h"

namespace {

using namespace talvex_glbl;
using talvex::test::abort_message;
using talvex::test::ScratchDir;

// Reads the example from the source tree named by TALVEX_SOURCE_DIR. The checks are EXPECT ones,
// so a missing variable or file marks the test as failed, but the function still returns, possibly
// with empty text.
std::string example_text() {
  const char* src = std::getenv("TALVEX_SOURCE_DIR");
  EXPECT_NE(src, nullptr) << "TALVEX_SOURCE_DIR not set";
  // A null src must not reach std::string, whose constructor has undefined behaviour for it. With
  // "." in its place the failure recorded above is reported instead of a crash.
  std::string text = talvex::test::read_file(std::string(src ? src : ".") + "/examples/tidal_channel/param.in");
  EXPECT_FALSE(text.empty()) << "examples/tidal_channel/param.in not found";
  return text;
}

/// One change of the example: the key's line gets the new value, or is
/// deleted when the value is empty.
struct Edit {
  // The key must equal the trimmed text left of the '=' exactly, including case. The value is
  // written as it stands, so {"dt", "0."} gives the line "dt = 0.".
  std::string key, value;
};

// Strips blanks only, not tabs. For "  dt " the first non-blank is at 2 and the last at 3, so 3 -
// 2 + 1 = 2 characters are kept.
std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' ');
  // An all-blank string needs its own exit, because substr throws std::out_of_range when it starts
  // at npos.
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Applies the edits line by line. A changed line is rebuilt from key and value, so its indentation
// and a trailing remark are lost; other lines are copied unchanged. A key that stands on several
// lines is changed on each of them.
std::string edited(const std::string& text, const std::vector<Edit>& edits) {
  std::istringstream in(text);
  std::string out, line;
  std::vector<bool> used(edits.size(), false);
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? "" : trim(line.substr(0, eq));
    bool keep = true;
    for (std::size_t k = 0; k < edits.size(); ++k) {
      // Lines without '=' have an empty key and pass through, as do lines whose key starts with
      // '!', such as "! dt = 50.".
      if (key.empty() || key[0] == '!' || key != edits[k].key) continue;
      used[k] = true;
      if (edits[k].value.empty())
        keep = false;
      else
        line = key + " = " + edits[k].value;
    }
    if (keep) out += line + "\n";
  }
  // A misspelt key would leave the text unchanged, and a case that expects acceptance could then
  // pass without testing its change.
  for (std::size_t k = 0; k < edits.size(); ++k)
    EXPECT_TRUE(used[k]) << "key not in the example: " << edits[k].key;
  return out;
}

/// Message of abort_with: the list-directed text of the items.
template <class... A>
std::string L(const A&... a) {
  // Formatting the expected items with list_string keeps field widths and digits out of the case
  // tables. Blanks at the end are cut: pad48("salt.63") as last item would otherwise leave 41 of
  // them.
  std::string s = talvex::fio::list_string(a...);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The nws value follows the colon as a second item, as in L(kNwsRefused, 2). The cases for nws =
// 2, 3, 5 and 6 share this text.
constexpr const char* kNwsRefused =
    "INIT: nws in param.in must be 0, 1 or 4; the gridded and CF atmospheric readers are not "
    "called by the time step:";

// The name tables hold strings of fixed length 48, and std::string compares the padding too. s
// must not be longer than 48, since the unsigned difference would wrap to a huge count.
std::string pad48(const std::string& s) { return s + std::string(48 - s.size(), ' '); }

// Unit 16 has to be open before the read, which logs to it, and closed before a test reads
// mirror.out, so that buffered lines are in the file. Replace starts the log afresh, which lets a
// test call this twice and see the second run alone.
void read_with_log(const std::string& text) {
  talvex::test::write_file("param.in", text);
  talvex::fio::open(16, "mirror.out", talvex::fio::Status::Replace);
  talvex::read_run_params();
  talvex::fio::close(16);
}

// The expected numbers are those of the example's param.in, so a change there needs the same
// change here. The refused and accepted cases start from the same text, and some of their messages
// quote its values too.
TEST(RunParams, ExampleIsReadIntoTheRunParameters) {
  ScratchDir dir("run_params_example");
  read_with_log(example_text());

  // Keys stored under their own names, of each kind.
  EXPECT_EQ(msc2, 24);
  EXPECT_EQ(ics, 1);
  EXPECT_DOUBLE_EQ(rearth_eq, 6378206.4);
  EXPECT_DOUBLE_EQ(dt, 100.0);
  // 864 is 24 times the nspool of 36, which meets the rule that ihfskip is a multiple of nspool.
  // hotout_write below has the same value and so is a multiple of ihfskip.
  EXPECT_EQ(ihfskip, 864);
  EXPECT_EQ(nspool_sta, 12);
  EXPECT_DOUBLE_EQ(btrack_nudge, 9.013e-3);
  EXPECT_DOUBLE_EQ(sim_year, 2000.0);
  // Keys stored under other names.
  EXPECT_EQ(ibc, 1);    // ibcc
  EXPECT_EQ(ibtp, 0);   // itransport
  EXPECT_EQ(nchi, 0);   // bfric
  EXPECT_EQ(nhot, 1);   // hotout
  EXPECT_EQ(nhot_write, 864);
  EXPECT_EQ(moitn0, 50);
  EXPECT_EQ(mxitn0, 1000);
  EXPECT_DOUBLE_EQ(rtol0, 1e-12);
  EXPECT_EQ(iflux, 0);
  EXPECT_DOUBLE_EQ(h_bcc1, 100.0);
  EXPECT_DOUBLE_EQ(shapiro0, 0.5);
  // Derived values.
  EXPECT_DOUBLE_EQ(rmaxvel1, 5.0);
  // 1.0130000114440918 is 1.013 rounded to single precision. The double 1.013 differs from the
  // eighth decimal on and would fail this comparison.
  EXPECT_DOUBLE_EQ(rmaxvel2, 5.0 * 1.0130000114440918);
  // ncor = -1: from latitude = 46
  EXPECT_DOUBLE_EQ(coriolis, 1.4584e-4 * std::sin(46.0 * 3.141592653589793 / 180.0));
  // Conditional keys whose condition does not hold keep their unread values
  // although the file carries them.
  EXPECT_EQ(iwind_form, 0);  // nws = 0
  // An unread mid is two blanks, not an empty string, because it keeps its fixed length of two
  // characters.
  EXPECT_EQ(mid, "  ");      // itur = 0
  EXPECT_EQ(dzb_min, 0.0);   // bfric = 0
  EXPECT_EQ(eos_a, 0.0);     // ieos_type = 0
  EXPECT_DOUBLE_EQ(dfh0, 1e-4);

  // Tracer table.
  EXPECT_EQ(ntracers, 2);
  EXPECT_EQ(tr_mname(1), "TEM");
  EXPECT_EQ(tr_mname(2), "SAL");
  EXPECT_EQ(flag_ic(1), 1);
  EXPECT_EQ(flag_ic(2), 1);
  EXPECT_EQ(flag_ic(3), -100);
  // irange_tr(1, m) is the first tracer index of module m and irange_tr(2, m) the last, numbered
  // on through the modules. One tracer each in modules 1 and 2 gives 1..1 and 2..2.
  EXPECT_EQ(irange_tr(1, 2), 2);
  EXPECT_EQ(irange_tr(2, 2), 2);
  // With 3..2 a loop from first to last runs zero times, and last - first + 1 gives a count of 0.
  EXPECT_EQ(irange_tr(1, 10), 3);  // empty slots: last one below first
  EXPECT_EQ(irange_tr(2, 10), 2);

  // Output tables: names padded to 48, typos kept, sediment block at 28..36.
  EXPECT_EQ(noutput, 36);
  EXPECT_EQ(outfile(2), pad48("pres.61"));
  EXPECT_EQ(variable_nm(2), pad48("atmopheric pressure"));
  EXPECT_EQ(variable_nm(15), pad48("wind stress (m^2/s^2)"));
  EXPECT_EQ(outfile(27), pad48("hvel.64"));
  // The first and last index of the block: 36 - 28 + 1 = 9 outputs after the 27 before it, which
  // gives the 36 of noutput.
  EXPECT_EQ(indx_out(6, 1), 28);
  EXPECT_EQ(indx_out(6, 2), 36);
  EXPECT_EQ(outfile(28), pad48("DOD2I_depth.61"));
  EXPECT_EQ(variable_nm(36), pad48("averaged total transport in m2.s-1"));
  EXPECT_EQ(outfile_ns(1), pad48("hvel.67"));
  EXPECT_EQ(outfile_ns(21), pad48("mrsh.66"));
  // Collecting the indices that are on compares all 36 flags at once, so an output switched on by
  // mistake shows as well as a missing one.
  std::vector<int> on;
  for (int i = 1; i <= noutput; ++i)
    if (iof(i) == 1) on.push_back(i);
  EXPECT_EQ(on, (std::vector<int>{1, 16, 27}));  // elev, dahv, hvel
  for (int i = 1; i <= 21; ++i) EXPECT_EQ(iof_ns(i), 0) << i;
}

TEST(RunParams, RunLogLines) {
  ScratchDir dir("run_params_log");
  read_with_log(example_text());
  std::vector<int> ranges;
  for (int i = 1; i <= 10; ++i) ranges.push_back(irange_tr(1, i)), ranges.push_back(irange_tr(2, i));
  // The 20 range numbers are pairs of first and last index for the ten modules: 1 1, then 2 2,
  // then 3 2 eight times for the modules without tracers.
  const std::string expected =
      talvex::fio::list_string("Barotropic model without ST calculation") + "\n" +
      talvex::fio::list_string("# of tracers in each module:",
                               std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}) + "\n" +
      talvex::fio::list_string("Total # of tracers=", 2) + "\n" +
      talvex::fio::list_string("Index ranges of each module:",
                               std::vector<int>{1, 1, 2, 2, 3, 2, 3, 2, 3, 2,
                                                3, 2, 3, 2, 3, 2, 3, 2, 3, 2}) + "\n" +
      talvex::fio::list_string("# of global outputs=", 36) + "\n" +
      talvex::fio::list_string("done reading param.in; s2_mxnbt in param.in =", 3.5) + "\n";
  // The whole file is compared, so an extra or reordered line fails as well.
  EXPECT_EQ(talvex::test::read_file("mirror.out"), expected);

  // A baroclinic run logs its mode before reading its ramp keys.
  read_with_log(edited(example_text(), {{"ibcc", "0"}, {"nrampbc", "1"}}));
  std::string log = talvex::test::read_file("mirror.out");
  EXPECT_EQ(log.substr(0, log.find('\n')), talvex::fio::list_string("You are using baroclinic model"));
  // The edits do not touch drampbc, so 1.0 is the example's own value, read now that ibcc = 0 and
  // nrampbc = 1 ask for it.
  EXPECT_DOUBLE_EQ(drampbc, 1.0);
}

struct Refused {
  // Applied together to the example. At least one is needed, because the first one labels a
  // failure.
  std::vector<Edit> edits;
  // Compared for equality, so it must be the complete text, numbers included.
  std::string message;
};

// Each case gives read_run_params a param.in it must refuse and compares the abort message. Where
// several keys are wrong, the message also fixes the order of the checks: ibcc = 2 with itransport
// = 2 must name ibcc, and nramp = -1 without dramp must report the missing key.
TEST(RunParams, RefusedChangesEndTheRunWithTheirMessage) {
  ScratchDir dir("run_params_refused");
  const std::string base = example_text();
  // Many values lie just past a limit: 0.126 against 0.125, or 0.49 and 1.01 against 0.5..1.
  // ihfskip = 100 leaves 28 after 2 * 36, and hotout_write = 100 leaves 4 after 8 * 12, so both
  // break their multiple-of rule. The smallest int has no positive counterpart, which tries out
  // checks based on an absolute value; it is spelt -2147483647 - 1 because 2147483648 does not fit
  // an int.
  const std::vector<Refused> cases = {
      // Run mode and momentum.
      {{{"ics", "3"}}, L("Unknown ics", 3)},
      {{{"ics", "2"}}, "Some models cannot be run on lon/lat!"},
      {{{"ics", "2"}, {"rearth_eq", ""}}, L("Failed to find parameter:", "rearth_eq")},
      {{{"ihydlg", "2"}}, "INIT: check ihydlg"},
      {{{"ihydlg", "1"}, {"ics", "2"}}, "INIT: no latlon for ihydlg"},
      {{{"nonhydro", "-1"}}, "INIT: check nonhydro"},
      {{{"nonhydro", "1"}, {"ihydro_region", ""}}, L("Failed to find parameter:", "ihydro_region")},
      {{{"indvel", "2"}}, L("Illegal indvel:", 2)},
      {{{"imm", "3"}}, L("Unknown imm", 3)},
      {{{"imm", "1"}, {"ibdef", "0"}}, L("INIT: ibdef must be at least 1:", 0)},
      {{{"ihot", "3"}}, L("Unknown ihot", 3)},
      {{{"izonal5", "1"}}, "ics=1 and izonal5/=0"},
      {{{"ihorcon", "1"}, {"hvis_coef0", "0.126"}}, "INIT: hvis_coef0>0.125"},
      {{{"ihorcon", "2"}, {"hvis_coef0", "0.0250001"}}, "INIT: hvis_coef0>0.025"},
      {{{"ishapiro", "2"}}, L("Illegal ishapiro:", 2)},
      {{{"shapiro", "0.6"}}, L("Illegal shapiro:", 0.6)},
      // Baroclinicity, run length, time step.
      {{{"ibcc", "2"}, {"itransport", "2"}}, "Unknown ibcc"},
      {{{"itransport", "2"}}, "Unknown itransport"},
      {{{"rnday", "-1."}}, L("INIT: rnday must not be negative:", -1.0)},
      {{{"nramp", "-1"}}, L("Unknown nramp", -1)},
      {{{"nramp", "-1"}, {"dramp", ""}}, L("Failed to find parameter:", "dramp")},
      {{{"dt", "0."}}, L("INIT: dt must be positive:", 0.0)},
      {{{"nadv", "3"}}, L("Unknown advection flag", 3)},
      {{{"dtb_min", "40."}}, "dtb_min>dtb_max"},
      {{{"dtb_min", "0."}}, "dtb_min>dtb_max"},
      {{{"h0", "0."}}, "h0 must be positive"},
      // Friction, Coriolis, atmosphere, heat.
      {{{"bfric", "2"}}, "INIT: unknown nchi"},
      {{{"bfric", "-2147483648"}}, "INIT: unknown nchi"},
      {{{"bfric", "1"}, {"dzb_decay", "0.5"}}, "INIT: dzb_min<=0 or dzb_decay>0"},
      {{{"bfric", "-1"}, {"hmin_man", "0."}}, "INIT: hmin wrong in Manning"},
      {{{"ncor", "2"}}, L("Unknown ncor", 2, 1)},
      {{{"ncor", "-2147483648"}}, L("Unknown ncor", -2147483647 - 1, 1)},
      {{{"nws", "7"}}, L("Unknown nws", 7)},
      {{{"nws", "1"}, {"wtiminc", "99."}}, "wtiminc < dt"},
      {{{"nws", "2"}, {"iwind_form", "1"}}, L("Unknown iwind_form", 1)},
      {{{"nws", "1"}, {"drampwind", ""}}, L("Failed to find parameter:", "drampwind")},
      {{{"ihconsv", "2"}}, L("Unknown ihconsv or isconsv", 2, 0)},
      {{{"isconsv", "1"}}, "Evap/precip model must be used with heat exchnage model"},
      {{{"ihconsv", "1"}, {"nws", "4"}}, "Heat budge model must have nws>=2"},
      {{{"ihconsv", "1"}, {"isconsv", "1"}, {"nws", "2"}}, L("Pls enable PREC_EVAP:", 1)},
      // Options whose forcing the time step never reads, and ramps that
      // would reverse or stop their forcing.
      {{{"nws", "2"}}, L(kNwsRefused, 2)},
      {{{"nws", "3"}, {"ihconsv", "1"}}, L(kNwsRefused, 3)},
      {{{"nws", "5"}}, L(kNwsRefused, 5)},
      {{{"nws", "6"}}, L(kNwsRefused, 6)},
      {{{"nws", "1"}, {"drampwind", "-1."}}, L("INIT: drampwind in param.in must be positive:", -1.0)},
      {{{"nws", "4"}, {"drampwind", "0."}}, L("INIT: drampwind in param.in must be positive:", 0.0)},
      {{{"dramp", "-1."}}, L("INIT: dramp in param.in must be positive:", -1.0)},
      {{{"dramp", "0."}}, L("INIT: dramp in param.in must be positive:", 0.0)},
      {{{"ibcc", "0"}, {"nrampbc", "1"}, {"drampbc", "-2."}},
       L("INIT: drampbc in param.in must be positive:", -2.0)},
      {{{"thetai", "0."}}, L("INIT: thetai in param.in must be within 0.5..1:", 0.0)},
      {{{"thetai", "0.49"}}, L("INIT: thetai in param.in must be within 0.5..1:", 0.49)},
      {{{"thetai", "1.01"}}, L("INIT: thetai in param.in must be within 0.5..1:", 1.01)},
      {{{"ihorcon", "3"}}, L("INIT: ihorcon in param.in must be 0, 1 or 2:", 3)},
      {{{"ihorcon", "-1"}}, L("INIT: ihorcon in param.in must be 0, 1 or 2:", -1)},
      {{{"mxitn", "0"}}, L("INIT: mxitn in param.in must be at least 1:", 0)},
      {{{"tolerance", "0."}}, L("INIT: tolerance in param.in must be positive:", 0.0)},
      {{{"tolerance", "-1.e-12"}}, L("INIT: tolerance in param.in must be positive:", -1e-12)},
      {{{"s1_mxnbt", "3.e9"}}, L("INIT: s1_mxnbt or s2_mxnbt in param.in too large:", 3e9, 3.5)},
      // Turbulence.
      {{{"itur", "5"}}, L("Unknown turbulence closure model", 5)},
      {{{"itur", "1"}}, L("INIT: no turbulence closure sets the mixing for itur:", 1)},
      {{{"itur", "2"}, {"h1_pp", "50."}}, "h1_pp >= h2_pp in P&P"},
      {{{"itur", "2"}, {"vdmin_pp2", "0.1"}}, L("Wrong limits in P&P:", 0.01, 1e-5, 0.01, 0.1)},
      // Tracers.
      {{{"ibcc_mean", "2"}}, L("Unknown ibcc_mean flag", 2)},
      {{{"ic_SAL", "2"}}, "INIT: T,S must have same i.c"},
      {{{"itr_met", "5"}}, L("Unknown tracer method", 5)},
      {{{"itr_met", "4"}}, L("INIT: tracer method 4 is not available; use 1, 2 or 3:", 4)},
      {{{"itr_met", "3"}, {"eps2_tvd_imp", ""}}, L("Failed to find parameter:", "eps2_tvd_imp")},
      {{{"inu_SAL", "3"}}, L("Wrong inu_tr:", 2, 3)},
      {{{"step_nu_tr", "50."}}, L("Wrong step_nu_tr:", 50.0)},
      // Outputs and hot start.
      {{{"nspool", "0"}}, "Zero nspool"},
      {{{"ihfskip", "100"}}, "ihfskip/nspool /= integer"},
      {{{"ihfskip", "-864"}}, L("INIT: nspool and ihfskip must be positive:", 36, -864)},
      {{{"salt.63", "2"}}, L("Unknown output option", 19, 2, pad48("salt.63"))},
      {{{"DOD2I_qav.62", ""}}, L("Failed to find parameter:", "DOD2I_qav.62")},
      {{{"mrsh.66", "2"}}, L("Unknown output_ns option", 21, 2, pad48("mrsh.66"))},
      {{{"hotout", "2"}}, L("Unknown hotout or hotout_write not multiple of ihfskip", 2, 864)},
      {{{"hotout_write", "432"}}, L("Unknown hotout or hotout_write not multiple of ihfskip", 1, 864)},
      {{{"hotout_write", "0"}}, L("INIT: hotout_write must be positive with hotout=1:", 0)},
      // Backtracking, gradient, nudging, drag.
      {{{"inter_mom", "2"}}, L("Unknown interpolation flag inter_mom:", 2)},
      {{{"hw_ratio", "0."}}, L("Check hw_ratio:", 1e6, 0.0)},
      {{{"inu_uv", "2"}}, L("Check sponge inputs:", 0, 2)},
      {{{"idrag", "3"}}, "Unknown idrag"},
      {{{"idrag", "1"}, {"itur", "2"}}, "Linear drag requires itur<=0"},
      {{{"idrag", "1"}, {"bfric", "-1"}}, "Linear drag requires nchi=0"},
      {{{"ihhat", "2"}}, L("Unknown ihhat:", 2)},
      {{{"kr_co", "5"}}, L("Wrong kr_co:", 5)},
      {{{"rmaxvel", "0.9"}}, L("Illegal rmaxvel:", 0.9)},
      {{{"velmin_btrack", "0."}}, L("Illegal velmin_btrack:", 0.0)},
      {{{"btrack_nudge", "0.51"}}, L("Illegal btrack_nudge:", 0.51)},
      {{{"ibtrack_test", "2"}}, L("Illegal ibtrack_test:", 2)},
      {{{"ibtrack_test", "1"}, {"itransport", "1"}}, "INIT: btrack can only be used with b-tropic"},
      // Tests, boundary options, buffers, stations.
      {{{"irouse_test", "2"}}, L("Illegal irouse_test:", 2)},
      {{{"irouse_test", "1"}}, "Rouse test needs USE_COHESIVE or USE_SED"},
      {{{"inunfl", "2"}}, L("Illegal inunfl:", 2)},
      {{{"ic_elev", "2"}}, L("Illegal ic_elev:", 2)},
      {{{"nramp_elev", "2"}}, L("Illegal nramp_elev:", 2)},
      {{{"inv_atm_bnd", "2"}}, L("Illegal inv_atm_bnd:", 2)},
      {{{"s2_mxnbt", "0."}}, L("Illegal s[12]_mxnbt:", 0.5, 0.0)},
      {{{"nspool_sta", "0"}}, "Wrong nspool_sta"},
      {{{"hotout", "0"}, {"hotout_write", "100"}}, "mod(nhot_write,nspool_sta)/=0"},
      // Waves, sources, equation of state.
      {{{"icou_ovik_wav", "8"}}, L("Wrong coupling flag:", 8)},
      {{{"nstep_wav", "0"}}, L("Wrong coupling interval:", 0)},
      {{{"iwbl", "2"}}, L("Wrong iwbl:", 2)},
      {{{"iwbl", "1"}}, L("WBL requires nchi=1:", 1, 0, 0)},
      {{{"if_source", "2"}}, "Wrong if_source"},
      {{{"if_source", "1"}, {"dramp_ss", "0."}}, "INIT: wrong dramp_ss"},
      {{{"ieos_type", "2"}}, L("INIT: unknown ieos_type:", 2)},
      {{{"ieos_type", "1"}, {"eos_b", ""}}, L("Failed to find parameter:", "eos_b")},
  };
  for (const Refused& c : cases) {
    // Only the first edit is in the label. Cases that share it, such as ics = 2 with and without
    // rearth_eq, are told apart by the expected message.
    std::string what = c.edits.front().key + " = " + c.edits.front().value;
    talvex::test::write_file("param.in", edited(base, c.edits));
    EXPECT_EQ(abort_message([] { talvex::read_run_params(); }), c.message) << what;
  }
}

struct Accepted {
  std::vector<Edit> edits;
  std::function<void()> check;
};

// The cases share the same globals, so the order of the table matters. dramp must be 0.0 with
// nramp = 0 although the cases before it read a positive dramp, so read_run_params has to reset
// the keys it does not read.
TEST(RunParams, AcceptedChangesAndConditionalKeys) {
  ScratchDir dir("run_params_accepted");
  const std::string base = example_text();
  // Some cases sit on the accepted side of a limit in the refused table: wtiminc = 100 equals dt
  // where 99 fails, and hotout_write = 36 is 3 * 12, a multiple of nspool_sta. Deleted keys show
  // that the run does not need them under that setting.
  const std::vector<Accepted> cases = {
      // The limit of the bi-Laplacian viscosity is the single-precision 0.025
      // (0.02500000037...): a value just above the decimal 0.025 passes.
      {{{"ihorcon", "2"}, {"hvis_coef0", "0.0250000002"}},
       [] { EXPECT_EQ(hvis_coef0, 0.0250000002); }},
      {{{"nws", "1"}, {"wtiminc", "100."}}, [] { EXPECT_EQ(nrampwind, 1); }},
      {{{"wtiminc", "50."}}, [] { EXPECT_EQ(wtiminc, 50.0); }},  // nws = 0
      {{{"nramp", "0"}, {"dramp", ""}}, [] { EXPECT_EQ(dramp, 0.0); }},
      {{{"indvel", "1"}, {"ishapiro", ""}, {"shapiro", ""}}, [] { EXPECT_EQ(ishapiro, 0); }},
      {{{"hotout", "0"}, {"hotout_write", "36"}}, [] { EXPECT_EQ(nhot_write, 36); }},
      {{{"ncor", "-1"}},
       [] { EXPECT_DOUBLE_EQ(coriolis, 1.4584e-4 * std::sin(46.0 * 3.141592653589793 / 180.0)); }},
      {{{"iout_sta", "0"}, {"nspool_sta", ""}, {"hotout_write", "1728"}},
       [] { EXPECT_EQ(nspool_sta, 0); }},
      {{{"elev.61", " 0"}, {"mrsh.66", "1"}}, [] {
         // elev.61 is on in the example and mrsh.66 is off, so both flags have to flip. The value
         // " 0" also puts a second blank after the '='.
         EXPECT_EQ(iof(1), 0);
         EXPECT_EQ(iof_ns(21), 1);
       }},
      // Every conditional key of the example is present: switch them all on.
      {{{"nonhydro", "1"}, {"imm", "1"}, {"ihorcon", "1"}, {"ibcc", "0"}, {"nrampbc", "1"},
        {"bfric", "1"}, {"ncor", "0"}, {"coriolis", "1.e-4"}, {"nws", "4"}, {"wtiminc", "100."},
        {"itur", "3"}, {"itr_met", "3"}, {"if_source", "1"}, {"ieos_type", "1"}, {"iwbl", "1"},
        {"icou_ovik_wav", "1"}},
       [] {
         // Apart from coriolis, which the edits set, these are the example's own values, so they
         // show that each key was read once its switch was on.
         EXPECT_EQ(ibdef, 10);
         EXPECT_EQ(drampbc, 1.0);
         EXPECT_EQ(dzb_min, 0.5);
         EXPECT_EQ(coriolis, 1e-4);
         EXPECT_EQ(drampwind, 1.0);
         EXPECT_EQ(mid, "KL");
         EXPECT_EQ(stab, "KC");
         EXPECT_EQ(eps2_tvd_imp, 1e-14);
         EXPECT_EQ(dramp_ss, 2.0);
         EXPECT_EQ(eos_b, 1001.0);
       }},
      {{{"bfric", "-1"}, {"itur", "2"}, {"ncor", "1"}, {"latitude", ""}, {"coriolis", ""},
        {"itr_met", "2"}, {"eps1_tvd_imp", ""}, {"eps2_tvd_imp", ""}},
       [] {
         EXPECT_EQ(hmin_man, 1.0);
         EXPECT_EQ(tdmin_pp2, 1e-5);
         // ncor = 1 gives zero with neither latitude nor coriolis in the file. The case before it
         // leaves 1e-4 here, so an old value that survived the read would show.
         EXPECT_EQ(coriolis, 0.0);
         EXPECT_EQ(h_tvd, 5.0);
       }},
  };
  for (const Accepted& c : cases) {
    talvex::test::write_file("param.in", edited(base, c.edits));
    // The expectations inside check carry no label of their own; the trace adds the first edit to
    // their failure messages.
    SCOPED_TRACE(c.edits.front().key + " = " + c.edits.front().value);
    // A refusal arrives as AbortError. Catching it inside the loop records a failure, skips check
    // for that case and lets the remaining cases run.
    try {
      talvex::read_run_params();
      c.check();
    } catch (const talvex_msgp::AbortError& e) {
      ADD_FAILURE() << "refused: " << e.message();
    }
  }
}

}  // namespace
