// Colour space conversions (CSS Color 4 section 18's matrices and transfer functions) and the
// premultiplied interpolation of CSS Color 5's color-mix().
#include "htmldraw/css/color_space.h"

#include <algorithm>
#include <cmath>

namespace htmldraw::css {
namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

// Converts a colour between CSS colour spaces by way of XYZ with a D65 white, and mixes two
// colours that share a space. convert() zeroes missing components, calls to_xyz_d65() and then
// from_xyz_d65(), and carries the missing bits over through analogous(). RGB spaces are driven by
// constant RgbSpace records found with rgb_space(); the other spaces have their own branches, with
// hsl and hwb going through sRGB. interpolate() does no conversion, so both of its colours have to
// be brought into one space first.
constexpr double kPi = 3.14159265358979323846;

// The vector is a column on the right, so each row of the matrix yields one output component.
// Swapping rows and columns in a table would silently give wrong colours.
Vec mul(const Mat& m, const Vec& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Decoding applies to_linear per channel and then to_xyz; encoding applies from_xyz and then
// from_linear. The two halves must stay inverses of each other, or a colour drifts when it is
// converted there and back.
struct RgbSpace {
  Mat to_xyz, from_xyz;
  // When set, to_xyz_d65() and from_xyz_d65() add a white point adaptation on the XYZ side of the
  // matrix.
  bool d50;  // its XYZ is D50 (ProPhoto)
  double (*to_linear)(double);
  double (*from_linear)(double);
};

// pow() of a negative base with a fractional exponent is NaN. Raising the magnitude and restoring
// the sign lets out-of-gamut negative channels survive, so -0.5 with exponent 2 gives -0.25.
double signed_pow(double v, double e) { return std::copysign(std::pow(std::fabs(v), e), v); }

// A straight segment near black meets a power curve. The cut-offs of the two directions belong
// together: 0.04045 / 12.92 is about 0.0031308, the limit srgb_from_linear() tests. The sign is
// handled apart, as in signed_pow().
double srgb_to_linear(double v) {
  double a = std::fabs(v);
  return a <= 0.04045 ? v / 12.92 : std::copysign(std::pow((a + 0.055) / 1.055, 2.4), v);
}
double srgb_from_linear(double v) {
  double a = std::fabs(v);
  return a <= 0.0031308 ? v * 12.92 : std::copysign(1.055 * std::pow(a, 1 / 2.4) - 0.055, v);
}
double identity(double v) { return v; }
double a98_to_linear(double v) { return signed_pow(v, 563.0 / 256); }
double a98_from_linear(double v) { return signed_pow(v, 256.0 / 563); }
// The segments join exactly: 16/512 is 1/32, which divided by 16 gives 1/512, and (1/512) to the
// power 1/1.8 is 1/32 again. Changing one cut-off without the other would leave a jump.
double prophoto_to_linear(double v) { return std::fabs(v) <= 16.0 / 512 ? v / 16 : signed_pow(v, 1.8); }
double prophoto_from_linear(double v) { return std::fabs(v) >= 1.0 / 512 ? signed_pow(v, 1 / 1.8) : v * 16; }
constexpr double kRecAlpha = 1.09929682680944, kRecBeta = 0.018053968510807;
// The limit is the linear cut-off kRecBeta seen from the encoded side, 0.01805 * 4.5 or about
// 0.0812, so both directions switch segment at the same colour.
double rec2020_to_linear(double v) {
  double a = std::fabs(v);
  return a < kRecBeta * 4.5 ? v / 4.5 : std::copysign(std::pow((a + kRecAlpha - 1) / kRecAlpha, 1 / 0.45), v);
}
double rec2020_from_linear(double v) {
  double a = std::fabs(v);
  return a > kRecBeta ? std::copysign(kRecAlpha * std::pow(a, 0.45) - (kRecAlpha - 1), v) : v * 4.5;
}

// Each row sums to one component of the D65 white: linear (1, 1, 1) gives about (0.9505, 1,
// 1.0891). That is a quick check after editing a digit.
const Mat kSrgbToXyz{{{0.41239079926595934, 0.357584339383878, 0.1804807884018343},
                      {0.21263900587151027, 0.715168678767756, 0.07219231536073371},
                      {0.01933081871559182, 0.11919477979462598, 0.9505321522496607}}};
const Mat kXyzToSrgb{{{3.2409699419045226, -1.537383177570094, -0.4986107602930034},
                      {-0.9692436362808796, 1.8759675015077202, 0.04155505740717559},
                      {0.05563007969699366, -0.20397695888897652, 1.0569715142428786}}};

const RgbSpace kSrgb{kSrgbToXyz, kXyzToSrgb, false, srgb_to_linear, srgb_from_linear};
// The same primaries as kSrgb; identity stands in for the transfer functions so that the shared
// conversion path needs no special case.
const RgbSpace kSrgbLinear{kSrgbToXyz, kXyzToSrgb, false, identity, identity};
// Display P3 differs from sRGB in its primaries but shares its transfer functions.
const RgbSpace kDisplayP3{{{{0.4865709486482162, 0.26566769316909306, 0.1982172852343625},
                            {0.2289745640697488, 0.6917385218365064, 0.079286914093745},
                            {0.0, 0.04511338185890264, 1.043944368900976}}},
                          {{{2.493496911941425, -0.9313836179191239, -0.40271078445071684},
                            {-0.8294889695615747, 1.7626640603183463, 0.023624685841943577},
                            {0.03584583024378447, -0.07617238926804182, 0.9568845240076872}}},
                          false,
                          srgb_to_linear,
                          srgb_from_linear};
const RgbSpace kA98{{{{0.5766690429101305, 0.1855582379065463, 0.1882286462349947},
                      {0.29734497525053605, 0.6273635662554661, 0.07529145849399788},
                      {0.02703136138641234, 0.07068885253582723, 0.9913375368376388}}},
                    {{{2.0415879038107465, -0.5650069742788596, -0.34473135077832956},
                      {-0.9692436362808795, 1.8759675015077202, 0.04155505740717557},
                      {0.013444280632031142, -0.11836239223101838, 1.0151749943912054}}},
                    false,
                    a98_to_linear,
                    a98_from_linear};
// These rows sum to kD50White, about (0.9643, 1, 0.8251), rather than to the D65 white, which is
// why the d50 flag is true here.
const RgbSpace kProphoto{{{{0.7977604896723027, 0.13518583717574031, 0.0313493495815248},
                           {0.2880711282292934, 0.7118432178101014, 0.00008565396060525902},
                           {0.0, 0.0, 0.8251046025104601}}},
                         {{{1.3457989731028281, -0.25558010007997534, -0.05110628506753401},
                           {-0.5446224939028347, 1.5082327413132781, 0.02053603239147973},
                           {0.0, 0.0, 1.2119675456389454}}},
                         true,
                         prophoto_to_linear,
                         prophoto_from_linear};
const RgbSpace kRec2020{{{{0.6369580483012914, 0.14461690358620832, 0.1688809751641721},
                          {0.2627002120112671, 0.6779980715188708, 0.05930171646986196},
                          {0.0, 0.028072693049087428, 1.060985057710791}}},
                        {{{1.716651187971268, -0.355670783776392, -0.253366281373660},
                          {-0.666684351832489, 1.616481236634939, 0.0157685458139111},
                          {0.017639857445311, -0.042770613257809, 0.942103121235474}}},
                        false,
                        rec2020_to_linear,
                        rec2020_from_linear};

// Applied to XYZ, before the ProPhoto, Lab and LCH encodings, which are defined against D50.
// kD50ToD65 is its inverse and serves the way back.
const Mat kD65ToD50{{{1.0479297925449969, 0.022946870601609652, -0.05019226628920524},
                     {0.02962780877005599, 0.9904344267538799, -0.017073799063418826},
                     {-0.009243040646204504, 0.015055191490298152, 0.7518742814281371}}};
const Mat kD50ToD65{{{0.955473421488075, -0.02309845494876471, 0.06325924320057072},
                     {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
                     {0.012314014864481998, -0.020507649298898964, 1.330365926242124}}};

const Mat kXyzToLms{{{0.8190224379967030, 0.3619062600528904, -0.1288737815209879},
                     {0.0329836539323885, 0.9292868615863434, 0.0361446663506424},
                     {0.0481771893596242, 0.2642395317527308, 0.6335478284694309}}};
// Takes cube-rooted LMS, not LMS itself, so the cbrt in from_xyz_d65() has to come between
// kXyzToLms and this matrix. On the way back the cubing sits between kOklabToLms and kLmsToXyz.
const Mat kLmsToOklab{{{0.2104542683093140, 0.7936177747023054, -0.0040720430116193},
                       {1.9779985324311684, -2.4285922420485799, 0.4505937096174110},
                       {0.0259040424655478, 0.7827717124575296, -0.8086757549230774}}};
const Mat kOklabToLms{{{1.0, 0.3963377773761749, 0.2158037573099136},
                       {1.0, -0.1055613458156586, -0.0638541728258133},
                       {1.0, -0.0894841775298119, -1.2914855480194092}}};
const Mat kLmsToXyz{{{1.2268798758459243, -0.5578149944602171, 0.2813910456659647},
                     {-0.0405757452148008, 1.1122868032803170, -0.0717110580655164},
                     {-0.0763729366746601, -0.4214933324022432, 1.5869240198367816}}};

// XYZ from the chromaticity x = 0.3457, y = 0.3585 at Y = 1: X is x / y, about 0.9643, and Z is (1
// - x - y) / y, about 0.8251.
const Vec kD50White{0.3457 / 0.3585, 1.0, (1.0 - 0.3457 - 0.3585) / 0.3585};
// The limits of Lab's linear segment near black. Their product is 216 / 27 = 8, the lightness at
// which lab_to_xyz_d50() changes formula for Y.
constexpr double kEpsilon = 216.0 / 24389, kKappa = 24389.0 / 27;

// A null result means "not an RGB space", and both conversion functions and is_rgb_like() rely on
// it. A new RGB space needs a case here, otherwise the conversions reach their default branch and
// return zeros.
const RgbSpace* rgb_space(ColorSpace s) {
  switch (s) {
    case ColorSpace::srgb:
      return &kSrgb;
    case ColorSpace::srgb_linear:
      return &kSrgbLinear;
    case ColorSpace::display_p3:
      return &kDisplayP3;
    case ColorSpace::a98_rgb:
      return &kA98;
    case ColorSpace::prophoto_rgb:
      return &kProphoto;
    case ColorSpace::rec2020:
      return &kRec2020;
    default:
      return nullptr;
  }
}

Vec lab_to_xyz_d50(const Vec& lab) {
  // f1 comes from the lightness, and a and b are offsets from it. For L = 100 with a = b = 0 all
  // three are 1, which gives the white point itself.
  double f1 = (lab[0] + 16) / 116, f0 = lab[1] / 500 + f1, f2 = f1 - lab[2] / 200;
  double x = f0 * f0 * f0 > kEpsilon ? f0 * f0 * f0 : (116 * f0 - 16) / kKappa;
  double y = lab[0] > kKappa * kEpsilon ? f1 * f1 * f1 : lab[0] / kKappa;
  double z = f2 * f2 * f2 > kEpsilon ? f2 * f2 * f2 : (116 * f2 - 16) / kKappa;
  return {x * kD50White[0], y * kD50White[1], z * kD50White[2]};
}

Vec xyz_d50_to_lab(const Vec& xyz) {
  Vec f;
  for (int i = 0; i < 3; ++i) {
    double v = xyz[i] / kD50White[i];
    // The inverse of the segments in lab_to_xyz_d50(). The linear one gives 16 / 116 for v = 0, so
    // black comes out at L = 0, and it also takes negative values.
    f[i] = v > kEpsilon ? std::cbrt(v) : (kKappa * v + 16) / 116;
  }
  return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

Vec polar_to_rect(const Vec& p) {
  double h = p[2] * kPi / 180;
  return {p[0], p[1] * std::cos(h), p[1] * std::sin(h)};
}

// atan2 gives -180 to 180 degrees, so negative angles are moved up a turn: -90 becomes 270. A
// grey's angle is just rounding noise, which convert() later marks as missing through
// hue_powerless().
Vec rect_to_polar(const Vec& r) {
  double h = std::atan2(r[2], r[1]) * 180 / kPi;
  if (h < 0) h += 360;
  return {r[0], std::hypot(r[1], r[2]), h};
}

// sRGB 0..1 from hsl (h in degrees, s and l in 0..100).
Vec hsl_to_srgb(const Vec& hsl) {
  // fmod keeps the sign of its argument, so -30 stays -30 and needs the added turn to become 330.
  double h = std::fmod(hsl[0], 360);
  if (h < 0) h += 360;
  double s = hsl[1] / 100, l = hsl[2] / 100;
  // One formula serves the three channels, with n shifting the hue wheel in steps of 30 degrees.
  // For hsl(120, 100, 50), a is 0.5 and k is 4, 0 and 8 for red, green and blue, which gives (0,
  // 1, 0).
  auto f = [&](double n) {
    double k = std::fmod(n + h / 30, 12);
    double a = s * std::min(l, 1 - l);
    return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
  };
  return {f(0), f(8), f(4)};
}

Vec srgb_to_hsl(const Vec& rgb) {
  double mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
  double h = 0, s = 0, l = (mn + mx) / 2, d = mx - mn;
  // A grey skips this block and keeps hue 0 and saturation 0, which also avoids dividing by d.
  if (d != 0) {
    // The test for l at 0 or 1 avoids a zero divisor, which colours with channels outside 0..1 can
    // reach even when d isn't 0.
    s = (l == 0 || l == 1) ? 0 : (mx - l) / std::min(l, 1 - l);
    if (mx == rgb[0]) {
      // The 6 keeps the hue positive when blue exceeds green: (1, 0, 0.5) gives -0.5 + 6 = 5.5, or
      // 330 degrees.
      h = (rgb[1] - rgb[2]) / d + (rgb[1] < rgb[2] ? 6 : 0);
    } else if (mx == rgb[1]) {
      h = (rgb[2] - rgb[0]) / d + 2;
    } else {
      h = (rgb[0] - rgb[1]) / d + 4;
    }
    h *= 60;
  }
  // A lightness outside 0..1 makes the divisor above negative. (1.2, 1.1, 1.0) has l = 1.1 and s =
  // -1, so hue 30 turns into 210 with saturation 100, and hsl_to_srgb() gives the same colour
  // back.
  if (s < 0) {  // out of gamut: the hue turns round
    h += 180;
    s = -s;
  }
  if (h >= 360) h -= 360;
  return {h, s * 100, l * 100};
}

Vec hwb_to_srgb(const Vec& hwb) {
  double w = hwb[1] / 100, b = hwb[2] / 100;
  // Whiteness and blackness that fill the whole range leave no room for the hue and are scaled to
  // sum to 1: 60 and 60 give a grey of 0.6 / 1.2 = 0.5.
  if (w + b >= 1) {
    double gray = w / (w + b);
    return {gray, gray, gray};
  }
  Vec rgb = hsl_to_srgb({hwb[0], 100, 50});
  // Squeezes the pure hue into the range from w to 1 - b. Red with whiteness 20 and blackness 30
  // becomes (0.7, 0.2, 0.2).
  for (double& v : rgb) v = v * (1 - w - b) + w;
  return rgb;
}

Vec srgb_to_hwb(const Vec& rgb) {
  Vec hsl = srgb_to_hsl(rgb);
  double w = std::min({rgb[0], rgb[1], rgb[2]}), b = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  return {hsl[0], w * 100, b * 100};
}

// Reads the components as they stand and ignores alpha and missing, so convert() has to zero
// missing components first.
Vec to_xyz_d65(const SpaceColor& c) {
  if (const RgbSpace* s = rgb_space(c.space)) {
    Vec lin{s->to_linear(c.c[0]), s->to_linear(c.c[1]), s->to_linear(c.c[2])};
    Vec xyz = mul(s->to_xyz, lin);
    return s->d50 ? mul(kD50ToD65, xyz) : xyz;
  }
  switch (c.space) {
    case ColorSpace::xyz_d50:
      return mul(kD50ToD65, c.c);
    case ColorSpace::xyz_d65:
      return c.c;
    case ColorSpace::lab:
      return mul(kD50ToD65, lab_to_xyz_d50(c.c));
    case ColorSpace::lch:
      return mul(kD50ToD65, lab_to_xyz_d50(polar_to_rect(c.c)));
    case ColorSpace::oklab:
    case ColorSpace::oklch: {
      Vec lms = mul(kOklabToLms, c.space == ColorSpace::oklch ? polar_to_rect(c.c) : c.c);
      // Undoes the cube root of from_xyz_d65(). Multiplying keeps the sign of a negative value.
      for (double& v : lms) v = v * v * v;
      return mul(kLmsToXyz, lms);
    }
    case ColorSpace::hsl:
      // The alpha of 1 and the empty missing mask are fillers, since the nested call looks at just
      // the space and the components.
      return to_xyz_d65(SpaceColor{ColorSpace::srgb, hsl_to_srgb(c.c), 1, 0});
    case ColorSpace::hwb:
      return to_xyz_d65(SpaceColor{ColorSpace::srgb, hwb_to_srgb(c.c), 1, 0});
    default:
      return {};
  }
}

// Mirrors to_xyz_d65() step for step in reverse order. A change to one branch needs its
// counterpart here. Nothing is clamped, so RGB results may fall outside 0..1.
Vec from_xyz_d65(const Vec& xyz, ColorSpace to) {
  if (const RgbSpace* s = rgb_space(to)) {
    Vec lin = mul(s->from_xyz, s->d50 ? mul(kD65ToD50, xyz) : xyz);
    return {s->from_linear(lin[0]), s->from_linear(lin[1]), s->from_linear(lin[2])};
  }
  switch (to) {
    case ColorSpace::xyz_d50:
      return mul(kD65ToD50, xyz);
    case ColorSpace::xyz_d65:
      return xyz;
    case ColorSpace::lab:
      return xyz_d50_to_lab(mul(kD65ToD50, xyz));
    case ColorSpace::lch:
      return rect_to_polar(xyz_d50_to_lab(mul(kD65ToD50, xyz)));
    case ColorSpace::oklab:
    case ColorSpace::oklch: {
      Vec lms = mul(kXyzToLms, xyz);
      for (double& v : lms) v = std::cbrt(v);
      Vec lab = mul(kLmsToOklab, lms);
      return to == ColorSpace::oklch ? rect_to_polar(lab) : lab;
    }
    case ColorSpace::hsl:
      return srgb_to_hsl(from_xyz_d65(xyz, ColorSpace::srgb));
    case ColorSpace::hwb:
      return srgb_to_hwb(from_xyz_d65(xyz, ColorSpace::srgb));
    default:
      return {};
  }
}

bool is_rgb_like(ColorSpace s) { return rgb_space(s) != nullptr; }

// Whether the hue of `c` (in a polar space) says nothing: a grey.
bool hue_powerless(const SpaceColor& c) {
  switch (c.space) {
    case ColorSpace::lch:
      // The oklch limit scaled from a chroma range of 0.4 to one of 150, which gives 0.5625.
      return c.c[1] <= 0.0015 * 150 / 0.4;
    case ColorSpace::oklch:
      return c.c[1] <= 0.0015;
    case ColorSpace::hsl:
      // Black and white count as well as zero saturation, because the hue changes nothing at
      // either end of the lightness scale.
      return std::fabs(c.c[1]) <= 1e-5 || c.c[2] <= 1e-5 || c.c[2] >= 100 - 1e-5;
    case ColorSpace::hwb:
      return c.c[1] + c.c[2] >= 100 - 1e-5;
    default:
      return false;
  }
}

// The component of `to` analogous to component `i` of `from` (CSS Color 4 section 12.2), or -1.
int analogous(ColorSpace from, ColorSpace to, int i) {
  // Numbers the roles so that equal numbers mean analogous components. RGB channels start at 10 to
  // stay clear of the others. The hue of hsl, index 0, has role 3 and is found at index 2 of
  // oklch, while a channel of srgb finds no partner in lab.
  auto kind = [](ColorSpace s, int i) -> int {
    if (is_rgb_like(s)) return 10 + i;  // red, green, blue
    switch (s) {
      case ColorSpace::lab:
      case ColorSpace::oklab:
        return i == 0 ? 1 : -1;  // lightness
      case ColorSpace::lch:
      case ColorSpace::oklch:
        return i == 0 ? 1 : i == 1 ? 2 : 3;  // lightness, colourfulness, hue
      case ColorSpace::hsl:
        return i == 0 ? 3 : i == 1 ? 2 : 1;
      case ColorSpace::hwb:
        return i == 0 ? 3 : -1;
      default:
        return -1;
    }
  };
  int k = kind(from, i);
  if (k < 0) return -1;
  for (int j = 0; j < 3; ++j) {
    if (kind(to, j) == k) return j;
  }
  return -1;
}

}  // namespace

std::optional<ColorSpace> color_space_from_name(std::string_view n, bool polar_allowed) {
  struct Named {
    std::string_view name;
    ColorSpace space;
    // Also set for lab and oklab, which have no hue: it marks the names refused unless the caller
    // passes polar_allowed.
    bool polar_only;
  };
  // The count must match the list. Spare elements would have empty names, and an empty `n` would
  // then match one of them.
  static constexpr std::array<Named, 15> kNames = {{
      {"srgb", ColorSpace::srgb, false},
      {"srgb-linear", ColorSpace::srgb_linear, false},
      {"display-p3", ColorSpace::display_p3, false},
      {"a98-rgb", ColorSpace::a98_rgb, false},
      {"prophoto-rgb", ColorSpace::prophoto_rgb, false},
      {"rec2020", ColorSpace::rec2020, false},
      {"xyz", ColorSpace::xyz_d65, false},
      {"xyz-d50", ColorSpace::xyz_d50, false},
      {"xyz-d65", ColorSpace::xyz_d65, false},
      {"lab", ColorSpace::lab, true},
      {"oklab", ColorSpace::oklab, true},
      {"lch", ColorSpace::lch, true},
      {"oklch", ColorSpace::oklch, true},
      {"hsl", ColorSpace::hsl, true},
      {"hwb", ColorSpace::hwb, true},
  }};
  for (const Named& k : kNames) {
    if (k.name == n) return k.polar_only && !polar_allowed ? std::nullopt : std::optional(k.space);
  }
  return std::nullopt;
}

std::optional<HueMethod> hue_method_from_name(std::string_view n) {
  if (n == "shorter") return HueMethod::shorter;
  if (n == "longer") return HueMethod::longer;
  if (n == "increasing") return HueMethod::increasing;
  if (n == "decreasing") return HueMethod::decreasing;
  return std::nullopt;
}

int hue_index(ColorSpace space) {
  switch (space) {
    case ColorSpace::lch:
    case ColorSpace::oklch:
      return 2;
    case ColorSpace::hsl:
    case ColorSpace::hwb:
      return 0;
    default:
      return -1;
  }
}

SpaceColor convert(const SpaceColor& color, ColorSpace to) {
  SpaceColor out;
  out.space = to;
  out.alpha = color.alpha;
  // Bit 3 is the alpha, which means the same in every space, so it is carried over whatever the
  // target is.
  out.missing = color.missing & 8;
  if (color.space == to) {
    out.c = color.c;
    out.missing = color.missing;
  } else {
    SpaceColor filled = color;
    for (int i = 0; i < 3; ++i) {
      // A missing component counts as 0 during the conversion. The copy leaves the caller's colour
      // untouched.
      if ((color.missing & (1 << i)) != 0) filled.c[i] = 0;
    }
    out.c = from_xyz_d65(to_xyz_d65(filled), to);
    for (int i = 0; i < 3; ++i) {
      if ((color.missing & (1 << i)) == 0) continue;
      int j = analogous(color.space, to, i);
      // The bit moves with the role: a missing oklch hue, bit 2, becomes bit 0 in hsl. Without an
      // analogous component the mark is dropped and the computed value stands.
      if (j >= 0) out.missing |= static_cast<std::uint8_t>(1 << j);
    }
  }
  int h = hue_index(to);
  // Runs even when the space didn't change, so an oklch grey gets its hue marked too.
  // interpolate() then takes the other colour's hue instead of swinging towards a meaningless
  // angle.
  if (h >= 0 && hue_powerless(out)) out.missing |= static_cast<std::uint8_t>(1 << h);
  return out;
}

// Takes its colours by value because it fills in missing components and overwrites them. The space
// is read from `a` alone, so `b` must already be in the same one.
SpaceColor interpolate(SpaceColor a, SpaceColor b, double t, HueMethod method) {
  // A component missing in one colour takes the other's.
  for (int i = 0; i < 4; ++i) {
    // Index 3 stands for the alpha, matching its bit in missing. This loop has to finish before
    // the premultiplication below, which uses the filled-in alphas.
    double& va = i < 3 ? a.c[i] : a.alpha;
    double& vb = i < 3 ? b.c[i] : b.alpha;
    bool ma = (a.missing & (1 << i)) != 0, mb = (b.missing & (1 << i)) != 0;
    if (ma && !mb) va = vb;
    if (mb && !ma) vb = va;
    if (ma && mb) va = vb = 0;
  }
  SpaceColor out;
  out.space = a.space;
  out.missing = static_cast<std::uint8_t>(a.missing & b.missing);
  // Computed before the components, which are divided by it at the end.
  out.alpha = a.alpha + (b.alpha - a.alpha) * t;
  int h = hue_index(a.space);
  if (h >= 0) {
    double ha = std::fmod(a.c[h], 360), hb = std::fmod(b.c[h], 360);
    if (ha < 0) ha += 360;
    if (hb < 0) hb += 360;
    double d = hb - ha;
    switch (method) {
      // Goes at most half a turn. From 350 to 10, d is -340, so hb becomes 370 and the midpoint is
      // 360, which wraps to 0.
      case HueMethod::shorter:
        if (d > 180)
          ha += 360;
        else if (d < -180)
          hb += 360;
        break;
      // Goes at least half a turn. From 10 to 50, ha becomes 370 and the midpoint is 210. Equal
      // hues make a full turn, since d = 0 adds 360 to hb.
      case HueMethod::longer:
        if (d > 0 && d < 180)
          ha += 360;
        else if (d > -180 && d <= 0)
          hb += 360;
        break;
      case HueMethod::increasing:
        if (d < 0) hb += 360;
        break;
      case HueMethod::decreasing:
        if (d > 0) ha += 360;
        break;
    }
    double hue = std::fmod(ha + (hb - ha) * t, 360);
    out.c[h] = hue < 0 ? hue + 360 : hue;
  }
  // The other components premultiplied by alpha (CSS Color 4 section 12.3).
  for (int i = 0; i < 3; ++i) {
    // The hue is an angle, so scaling it by alpha would turn it; it has been set above. With no
    // hue, h is -1 and no component is skipped.
    if (i == h) continue;
    double pa = a.c[i] * a.alpha, pb = b.c[i] * b.alpha;
    double v = pa + (pb - pa) * t;
    // Dividing undoes the premultiplication. Halfway from an opaque 1 to a fully transparent 0, v
    // is 0.5 and the alpha 0.5, giving 1: the transparent colour adds no tint. A zero alpha can't
    // be divided by, so v is kept.
    out.c[i] = out.alpha == 0 ? v : v / out.alpha;
  }
  return out;
}

}  // namespace htmldraw::css
