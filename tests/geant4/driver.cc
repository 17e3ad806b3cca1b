// Decays drawn through DecayIt inside Geant4, for tests/physics/test_geant4.py and
// bench/geant4.py: a shared library loaded (ctypes) into a Python process
// that imported geant4_pybind, whose Geant4 it calls.  The channels are
// kolvex's (KolvexMuonDecayChannel, exact or fast) and Geant4's own
// G4MuonDecayChannelWithSpin, each of mu+ and mu-.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "G4AntiNeutrinoE.hh"
#include "G4AntiNeutrinoMu.hh"
#include "G4DecayProducts.hh"
#include "G4DecayTable.hh"
#include "G4DynamicParticle.hh"
#include "G4Electron.hh"
#include "G4MuonDecayChannelWithSpin.hh"
#include "G4MuonMinus.hh"
#include "G4MuonPlus.hh"
#include "G4NeutrinoE.hh"
#include "G4NeutrinoMu.hh"
#include "G4PhysicalConstants.hh"
#include "G4Positron.hh"
#include "G4SystemOfUnits.hh"
#include "Randomize.hh"

#include <kolvex/fast.hpp>

#include "KolvexMuonDecayChannel.hh"

namespace
{
// Each channel in a decay table of its own; kolvex's is its muon's table.
std::vector<G4DecayTable*> tables;

void Particles()
{
  G4MuonPlus::MuonPlus();
  G4MuonMinus::MuonMinus();
  G4Electron::Electron();
  G4Positron::Positron();
  G4NeutrinoE::NeutrinoE();
  G4AntiNeutrinoE::AntiNeutrinoE();
  G4NeutrinoMu::NeutrinoMu();
  G4AntiNeutrinoMu::AntiNeutrinoMu();
}
}  // namespace

extern "C" {

// m_e, m_mu (MeV) and alpha as Geant4 has them.
void kolvex_g4_constants(double* out)
{
  Particles();
  out[0] = G4Electron::Electron()->GetPDGMass() / MeV;
  out[1] = G4MuonPlus::MuonPlus()->GetPDGMass() / MeV;
  out[2] = CLHEP::fine_structure_const;
}

// A channel in a decay table: kind 0 kolvex exact, 1 kolvex fast, 2 Geant4's
// spin channel; weights 0 positive-only, 1 signed.  kolvex's table becomes
// the muon's.  Returns its handle.
int kolvex_g4_channel(int kind, int charge, const char* preset, int weights)
{
  Particles();
  const G4String parent = charge > 0 ? "mu+" : "mu-";
  const auto w = weights ? kolvex::Weights::signed_weights : kolvex::Weights::positive_only;
  G4VDecayChannel* c = nullptr;
  if (kind == 2)
    c = new G4MuonDecayChannelWithSpin(parent, 1.0);
  else
    c = new KolvexMuonDecayChannel(parent, 1.0, preset, 0.0,
                                   kind == 1 ? kolvex::fast::evaluate_terms : nullptr, w);
  auto* table = new G4DecayTable();
  table->Insert(c);
  if (kind != 2) c->GetParent()->SetDecayTable(table);
  tables.push_back(table);
  return static_cast<int>(tables.size()) - 1;
}

void kolvex_g4_seed(long seed)
{
  G4Random::setTheSeed(seed);
}

// n decays of channel h at the polarization pol, each through the table's
// SelectADecayChannel and the channel's DecayIt: the electron's x = E / W
// and cos of its angle to axis, its weight, and over the n decays the
// largest |sum E - m_mu| and |sum p| (MeV) of the products.
void kolvex_g4_decays(int h, const double* pol, const double* axis, long n, double* x,
                        double* c, double* w, double* worst)
{
  G4DecayTable* table = tables[h];
  const double m_e = G4Electron::Electron()->GetPDGMass(), m_mu = G4MuonPlus::MuonPlus()->GetPDGMass();
  const double big_w = (m_mu * m_mu + m_e * m_e) / (2.0 * m_mu);
  const G4ThreeVector spin(pol[0], pol[1], pol[2]), n_axis(axis[0], axis[1], axis[2]);
  worst[0] = worst[1] = 0.0;
  const bool kolvex_channel = dynamic_cast<KolvexMuonDecayChannel*>(table->GetDecayChannel(0)) != nullptr;
  for (long i = 0; i < n; ++i) {
    G4VDecayChannel* channel = table->SelectADecayChannel(m_mu);
    channel->SetPolarization(spin);
    G4DecayProducts* products = channel->DecayIt(m_mu);
    double e = 0.0;
    G4ThreeVector p;
    for (G4int k = 0; k < products->entries(); ++k) {
      const G4DynamicParticle* d = (*products)[k];
      e += d->GetTotalEnergy();
      p += d->GetMomentum();
      const G4int code = std::abs(d->GetDefinition()->GetPDGEncoding());
      if (code == 11) {
        x[i] = d->GetTotalEnergy() / big_w;
        c[i] = d->GetMomentum().unit().dot(n_axis);
      }
    }
    w[i] = kolvex_channel ? KolvexMuonDecayChannel::LastWeight() : 1.0;
    worst[0] = std::max(worst[0], std::fabs(e - m_mu) / MeV);
    worst[1] = std::max(worst[1], p.mag() / MeV);
    delete products;
  }
}

// The seconds that n calls of DecayIt of channel h take at the polarization
// pol, the products deleted as a simulation's decay process does.
double kolvex_g4_time(int h, const double* pol, long n)
{
  G4VDecayChannel* channel = tables[h]->GetDecayChannel(0);
  const double m_mu = G4MuonPlus::MuonPlus()->GetPDGMass();
  const G4ThreeVector spin(pol[0], pol[1], pol[2]);
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    channel->SetPolarization(spin);
    delete channel->DecayIt(m_mu);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}
