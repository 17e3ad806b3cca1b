// The channel of KolvexMuonDecayChannel.hh.
//
// The neutrinos.  kolvex's spectrum is that of the electron alone,
// integrated over everything else (the neutrinos and, in its radiative
// corrections, the photons).  The rest R = (m_mu - E, -p) is given to the two
// neutrinos, split isotropically in R's own rest frame: the model keeps
// energy and momentum, and leaves out the neutrinos' correlations with the
// electron and the spin (which no detector sees) and any photon (whose energy
// the neutrinos carry).  The first neutrino is formed in the muon frame from
// R's energy R0, momentum q and mass M without dividing by M (E1 = (R0 + q c)
// / 2 and its momentum (R0 c + q) / 2 along R and M s / 2 across it, for the
// direction (c, s) drawn in R's frame), and the second is the remainder
// R - first, so that the sum is R to the rounding of one subtraction even
// where R is nearly massless, near x = 1.
#include "KolvexMuonDecayChannel.hh"

#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "G4DecayProducts.hh"
#include "G4DynamicParticle.hh"
#include "G4Electron.hh"
#include "G4Exception.hh"
#include "G4MuonMinus.hh"
#include "G4MuonPlus.hh"
#include "G4ParticleDefinition.hh"
#include "G4PhysicalConstants.hh"
#include "G4ThreeVector.hh"
#include "Randomize.hh"

namespace
{
std::atomic<std::uint64_t> next_id{1};
G4ThreadLocal G4double last_weight = 1.0;

// This thread's drawing state of the channel `id`: a state holds the block of
// the fast evaluation's proposals, so it lives as long as the thread.
kolvex::DecayState& StateOf(std::uint64_t id, const kolvex::DecayGenerator& generator)
{
  static G4ThreadLocal std::vector<std::pair<std::uint64_t, kolvex::DecayState>> states;
  for (auto& [key, state] : states)
    if (key == id) return state;
  states.emplace_back(id, kolvex::DecayState(generator));
  return states.back().second;
}

[[noreturn]] void Fatal(const char* code, const std::string& why)
{
  G4Exception("KolvexMuonDecayChannel", code, FatalException, why.c_str());
  throw std::logic_error(why);  // a fatal G4Exception does not return
}
}  // namespace

KolvexMuonDecayChannel::KolvexMuonDecayChannel(const G4String& parentName, G4double BR,
                                               const std::string& preset, G4double aldp,
                                               kolvex::TermsEvaluator evaluator,
                                               kolvex::Weights weights)
  : G4VDecayChannel("Kolvex Muon Decay", 1)
{
  const G4ParticleDefinition* muon = nullptr;
  if (parentName == "mu+") {
    charge = +1;
    muon = G4MuonPlus::MuonPlus();
    SetParent("mu+");
    SetNumberOfDaughters(3);
    SetDaughter(0, "e+");
    SetDaughter(1, "nu_e");
    SetDaughter(2, "anti_nu_mu");
  }
  else if (parentName == "mu-") {
    charge = -1;
    muon = G4MuonMinus::MuonMinus();
    SetParent("mu-");
    SetNumberOfDaughters(3);
    SetDaughter(0, "e-");
    SetDaughter(1, "anti_nu_e");
    SetDaughter(2, "nu_mu");
  }
  else {
    Fatal("Kolvex001", "the parent must be mu+ or mu-, not " + std::string(parentName));
  }
  SetBR(BR);
  const G4double m_e = G4Electron::Electron()->GetPDGMass() / CLHEP::MeV;
  const G4double m_mu = muon->GetPDGMass() / CLHEP::MeV;
  try {
    const kolvex::Params param =
      kolvex::physical_param(0.75, 0.0, 1.0, 0.75, m_e, m_mu, CLHEP::fine_structure_const);
    const kolvex::Spectrum spectrum(param, std::string_view(preset), aldp, evaluator);
    generator = std::make_unique<const kolvex::DecayGenerator>(spectrum, m_e, m_mu, weights);
  }
  catch (const std::exception& e) {
    Fatal("Kolvex002", std::string("kolvex refuses the spectrum: ") + e.what());
  }
  id = next_id.fetch_add(1);
}

KolvexMuonDecayChannel::~KolvexMuonDecayChannel() = default;

G4double KolvexMuonDecayChannel::LastWeight()
{
  return last_weight;
}

G4DecayProducts* KolvexMuonDecayChannel::DecayIt(G4double)
{
  // Geant4 sets the polarization on this channel, which the threads share,
  // just before the call: read it once, here.
  const G4ThreeVector polarization = parent_polarization;
  CheckAndFillParent();
  CheckAndFillDaughters();

  auto engine = kolvex::flat_engine(*G4Random::getTheEngine());
  kolvex::DecayState& state = StateOf(id, *generator);
  kolvex::Decay d;
  try {
    d = state.decay(engine, {polarization.x(), polarization.y(), polarization.z()}, charge);
  }
  catch (const std::exception& e) {
    Fatal("Kolvex003", std::string("no decay: ") + e.what());
  }
  last_weight = d.weight;

  // The neutrinos: the first in the rest's own frame at (c, phi), then in
  // the muon's; the second the remainder.
  const G4double r0 = d.rest.e;
  const G4ThreeVector q(d.rest.px, d.rest.py, d.rest.pz);
  const G4double qm = q.mag();
  const G4double m2 = (r0 - qm) * (r0 + qm);
  const G4double m = m2 > 0.0 ? std::sqrt(m2) : 0.0;
  const G4double c = 2.0 * kolvex::uniform01(engine) - 1.0;
  const G4double s = std::sqrt((1.0 - c) * (1.0 + c));
  const G4double phi = CLHEP::twopi * kolvex::uniform01(engine);
  const G4ThreeVector along = qm > 0.0 ? q / qm : G4ThreeVector(0.0, 0.0, 1.0);
  const G4ThreeVector across1 = along.orthogonal().unit();
  const G4ThreeVector across2 = along.cross(across1);
  const G4ThreeVector p1 = 0.5 * (r0 * c + qm) * along
                           + 0.5 * m * s * (std::cos(phi) * across1 + std::sin(phi) * across2);
  const G4ThreeVector p2 = q - p1;

  G4DynamicParticle parent(G4MT_parent, G4ThreeVector(0.0, 0.0, 0.0));
  auto* products = new G4DecayProducts(parent);
  const G4ThreeVector pe(d.electron.px, d.electron.py, d.electron.pz);
  products->PushProducts(new G4DynamicParticle(G4MT_daughters[0], pe * CLHEP::MeV));
  products->PushProducts(new G4DynamicParticle(G4MT_daughters[1], p1 * CLHEP::MeV));
  products->PushProducts(new G4DynamicParticle(G4MT_daughters[2], p2 * CLHEP::MeV));
  return products;
}
