// Dense matrices of doubles (row-major) with LU decomposition by Crout's method with
// implicit partial pivoting, solving, inversion and determinant, plus small vector helpers
// and a combination enumerator used by the colour models.
#pragma once

#include <cstdint>

struct mat_t {
    double *data = nullptr;      // rows x cols, element (r, k) at r * cols + k
    double *lu = nullptr;        // rows x rows decomposed copy, kept once made
    mat_t *inverse = nullptr;    // inverse made by mat_inverse; on an inverse: its source
    double *scale = nullptr;     // implicit pivoting scale per row
    int32_t *pivot = nullptr;    // row exchanged into place at each column
    double sign = 1.0;           // parity of the row exchanges
    double *work = nullptr;      // right-hand side used while building the inverse
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t decomposed = 0;
    int32_t inverse_valid = 0;
    int32_t lu_status = 0;       // status of the last decomposition (-1: zero row, no LU)
    int32_t is_inverse = 0;      // this matrix is the cached inverse of its link
};

// Process-wide error record of the matrix module.
struct mat_error_t {
    char info[517];
    int32_t nr;
    int32_t kind;
    int32_t sys;
};
extern mat_error_t mat_error;

mat_t *mat_new(const double *values, int rows, int cols);
mat_t *mat_new_square(const double *values, int n);
mat_t *mat_free(mat_t *m);
void mat_set(mat_t *m, int row, int col, double value);
double mat_get(const mat_t *m, int row, int col, int *status);
int mat_set_row(mat_t *m, int row, const double *values);
int mat_set_column(mat_t *m, int col, const double *values);
int mat_copy_from(mat_t *m, const double *values);
int mat_mul_vec(const mat_t *m, const double *x, double *y);
int mat_decompose(mat_t *m, int *status);
int mat_solve(mat_t *m, double *b, int *status);
mat_t *mat_inverse(mat_t *m, int *status);
int mat_det(mat_t *m, double *det);

double vec_distance(const double *p, const double *q, int n);
double vec_distance2(const double *p, const double *q, int n);
double vec_dot(const double *p, const double *q, int n);
double vec_norm(const double *p, int n);
int vec_normalize(double *p, int n);
// block: one double holding n, then n - 1 vectors of n doubles.
int vec_cross_n(const double *block, double *out);
// Enumerates the k-element subsets of 0..n-1 in lexicographic order; flags has n entries.
int comb_next(int k, int n, int first, int *indices, int *flags);
