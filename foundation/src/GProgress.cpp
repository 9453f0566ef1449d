#include "foundation/GProgress.h"

#include "foundation/GException.h"

namespace {
GProgressCenter* gCentre = nullptr;
}

void GProgressor::SetRange(int32_t range)
{
    if (range != range_) {
        range_ = range;
        OnRange();
    }
}

void GProgressor::SetPosition(int32_t position)
{
    if (position > position_) {
        position_ = position;
        OnPosition();
    }
}

void GProgressor::ForcePosition(int32_t position)
{
    position_ = position;
    OnPosition();
}

void GProgressor::Complete()
{
    if (range_ > position_) {
        position_ = range_;
        OnPosition();
    }
}

bool GProgressor::SetText(const GString& text)
{
    if (text == text_)
        return false;
    text_ = text;
    return OnText();
}

void GProgressCenter::SetProgressor(GProgressor* progressor)
{
    if (progressor_ != progressor)
        delete progressor_;
    progressor_ = progressor;
}

void GProgressCenter::ResetProgressor()
{
    if (progressor_)
        progressor_->Reset();
}

void GProgressCenter::SetInstance(GProgressCenter* centre)
{
    if (gCentre != centre)
        delete gCentre;
    gCentre = centre;
}

GProgressCenter* GProgressCenter::GetInstance() { return gCentre; }

void GDefaultProgressCenter::BeginPhase(double weight)
{
    CheckAbort();
    phases_.push_back(Phase{weight, 0.0});
}

void GDefaultProgressCenter::FinishPhase()
{
    if (!phases_.empty()) {
        double weight = phases_.back().weight;
        phases_.pop_back();
        if (!phases_.empty()) {
            double& done = phases_.back().done;
            done += weight;
            if (done > 1.0)
                done = 1.0;
        }
    }
    if (progressor_)
        progressor_->SetPosition(int32_t(GetProgress() * progressor_->GetRange()));
}

void GDefaultProgressCenter::CheckAbort()
{
    if (abortRequested_) {
        abortRequested_ = false;
        throw GAbortException();
    }
}

double GDefaultProgressCenter::GetProgress() const
{
    if (phases_.empty())
        return 1.0;
    double v = 0.0;
    for (auto it = phases_.rbegin(); it != phases_.rend(); ++it)
        v = (v + it->done) * it->weight;
    return v;
}

GProgressPhase::GProgressPhase(double weight) : centre_(GProgressCenter::GetInstance())
{
    if (centre_)
        centre_->BeginStep(weight);
}

GProgressPhase::~GProgressPhase()
{
    if (centre_ && centre_ == GProgressCenter::GetInstance())
        centre_->EndStep();
}
