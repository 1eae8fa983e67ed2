# encode_to_ktx over the imaging layer: target tarnwick_texture_encoder and its tests.
