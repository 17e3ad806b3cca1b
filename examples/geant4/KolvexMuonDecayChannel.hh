// A Geant4 decay channel of mu+ and mu- on kolvex's spectrum: the electron
// (positron) drawn from a preset's (x, cos theta) density for the muon's
// polarization as Geant4 hands it over, the two neutrinos sharing the rest of
// the four-momentum.  README.md beside it says how to put it into a physics
// list, and why it replaces the radiative decay channel as well.
//
//   auto *table = new G4DecayTable();
//   table->Insert(new KolvexMuonDecayChannel("mu+", 1.0));             // first order, exact
//   table->Insert(new KolvexMuonDecayChannel("mu-", 1.0, "best", 0.0,   // best, aldp = 0,
//                                            kolvex::fast::evaluate_terms));  // precision fast
//   G4MuonPlus::MuonPlus()->SetDecayTable(table);
//
// One generator per channel, built in the constructor from Geant4's masses
// (G4Electron, G4MuonPlus/G4MuonMinus) and CLHEP::fine_structure_const, and
// shared by every worker thread (Geant4 shares decay tables between them);
// each thread draws through its own kolvex::DecayState with its own engine,
// G4Random::getTheEngine(), so a thread's decays depend on its engine alone.
#ifndef KolvexMuonDecayChannel_hh
#define KolvexMuonDecayChannel_hh 1

#include <cstdint>
#include <memory>
#include <string>

#include "G4VDecayChannel.hh"
#include "globals.hh"

#include <kolvex/decay.hpp>

class KolvexMuonDecayChannel : public G4VDecayChannel
{
  public:
    // parentName "mu+" or "mu-"; preset one of the catalogue's ("born",
    // "first-order", "second-order", "best"); aldp the
    // number ffsp reads (the second-order and best presets); evaluator
    // nullptr for precision "exact" (link kolvex::kolvex) or
    // kolvex::fast::evaluate_terms for "fast" (link kolvex::kolvex_fast);
    // weights: Geant4's decay products carry no weight, so positive_only is
    // the default (docs/simulation.md gives its bias per preset);
    // signed_weights leaves each decay's weight, +1 or -1, to LastWeight().
    // A fatal G4Exception for another parent or a preset kolvex refuses.
    KolvexMuonDecayChannel(const G4String& parentName, G4double BR,
                           const std::string& preset = "first-order", G4double aldp = 0.0,
                           kolvex::TermsEvaluator evaluator = nullptr,
                           kolvex::Weights weights = kolvex::Weights::positive_only);
    ~KolvexMuonDecayChannel() override;

    // The parent at rest, its polarization read once from the channel, the
    // electron and the two neutrinos conserving energy and momentum.  The
    // parent's mass is its PDG mass, at which the spectrum was built:
    // parentMass is not read.
    G4DecayProducts* DecayIt(G4double parentMass) override;

    const kolvex::DecayGenerator& Generator() const { return *generator; }
    // The weight of the calling thread's last decay of any such channel.
    static G4double LastWeight();

  private:
    std::unique_ptr<const kolvex::DecayGenerator> generator;
    G4int charge = 0;
    std::uint64_t id = 0;  // the key of the threads' drawing states
};

#endif
