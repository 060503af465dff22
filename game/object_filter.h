// Placeholder until the projectiles are built: which objects a projectile may hit.
#pragma once

class GMapObjectBase;

class GObjectFilter {
public:
    virtual ~GObjectFilter() = default;
    virtual bool Matches(const GMapObjectBase* object) const { return true; }
};
