"""vexo: the sun's position for an observer on Earth."""
